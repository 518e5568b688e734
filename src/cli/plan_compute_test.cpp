/*
 * Checks plans by comparing their printed form, and the state they would record, with expected
 * text. A test loads a configuration with configure and plans it with compute, either against an
 * empty state or against the one that first_apply leaves behind. first_apply plans once and has
 * applied write the source, program, exports and state file, so the second plan compares with real
 * files in the working folder. Tests then alter the configuration, those files or the old state,
 * and the difference has to show up in the plan.
 */
#include "cli/plan_compute.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "base/digest.h"
#include "base/files.h"
#include "cli/env.h"
#include "gen/test_gen.h"

namespace {

const char intent_two_exports[] =
    "quillbay {\n  type_app { exec = { lang = \"C\" } }\n"
    "  export \"dist\" {\n    path = \"dist/app\"\n  }\n"
    "  export \"backup\" {\n    path = \"backup/app\"\n  }\n}\n";

// "up" reads a variable and "down" uses only literal words, so both ways of recording a value are
// covered. "down" starts at 10:1, which the first test checks, and other tests search for the
// exact spacing of "start     = 10".
const char two_counters[] =
    "variable \"start\" {\n  type    = Int\n  default = 3\n}\n\n"
    "ability \"counter\" \"up\" {\n  start = var.start\n}\n\n"
    "ability \"counter\" \"down\" {\n  start     = 10\n  direction = down\n}\n";

const char stand_in_program[] = "app\n";

// Replaces the first match only. A missing match fails the test, so a changed fixture cannot
// silently turn a case into one without an edit.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// What a test reads of a plan: the printed form of each change.
std::string change_text(const plan_change &c) {
    // A change prints as, for example, "~ export.dist will be replaced (out/app) from dist/app",
    // with "-" standing for an absent path. Ability changes and notes follow, indented, in the
    // order the plan holds them.
    std::string out = std::string(1, c.action) + " " + c.address + " " + c.message + " (" + c.path.value_or("-") + ")";
    if (c.old_path) out += " from " + *c.old_path;
    out += "\n";
    for (const ability_change &a : c.ability_changes) {
        out += "    " + std::string(1, a.action) + " " + a.address + "\n";
        for (const std::string &line : a.lines) out += "        " + line + "\n";
    }
    for (const std::string &note : c.notes) out += "    note: " + note + "\n";
    return out;
}

// The last line has no newline, so a plan without changes is exactly "0 add, 0 change, 0 destroy,
// program 0".
std::string plan_summary(const plan &p) {
    std::string out;
    for (const plan_change &c : p.changes) out += change_text(c);
    out += std::to_string(p.add) + " add, " + std::to_string(p.change) + " change, " + std::to_string(p.destroy) +
           " destroy, program " + std::to_string(p.program_changes);
    return out;
}

}  // namespace

// Keeps the working folder across several configure calls within one test, which is how a second
// plan meets the files of the first. The usual order is first_apply, an alteration, configure,
// then compute with the returned state.
class PlanComputeTest : public GenTest {
protected:
    void SetUp() override {
        GenTest::SetUp();
        // The selected environment and QUILLBAY_CC live outside the fixture. Clearing both keeps
        // leftovers of another test or the developer's shell out of the expected paths and the
        // "cc" of the compile line.
        env_reset();
        unsetenv("QUILLBAY_CC");
    }
    void TearDown() override {
        env_reset();
        GenTest::TearDown();
    }

    // A fresh load and check of the files (the working folder keeps what
    // earlier steps wrote there).
    void configure(const std::map<std::string, std::string> &files, const std::vector<provider *> &providers) {
        // The old context is freed before a fresh one takes its place, and the diagnostics are
        // emptied so that errors() shows this load alone.
        project_context_free(&ctx);
        ctx = project_context();
        diag_list.clear();
        ASSERT_EQ(check(files, providers), 0) << errors();
    }
    void configure(const std::string &main_qb, const std::string &intent = intent_two_exports) {
        configure({{"intent.qb", intent}, {"main.qb", main_qb}}, {tally(), expression_kind()});
    }

    // With no addresses the count is 0, so plan_compute does not read the pointer, which may then
    // be null.
    int compute(plan *p, const tracked_state &old, std::vector<const char *> replace = {}) {
        return plan_compute(&ctx, old, replace.data(), (int)replace.size(), p);
    }

    // What apply leaves behind for a plan: the generated source, a stand-in
    // program, its copies at the export paths and the state file; read back
    // as the next plan reads it.
    tracked_state applied(const plan &p) {
        tracked_state s = p.new_state;
        const std::string &build = selected_env_paths.build_dir;
        // The file name has to follow the language as plan_compute's does, or the next plan would
        // report the source as missing.
        write(build + (ctx.lang == "Rust" ? "/main.rs" : "/main.c"), p.source.str());
        write(selected_env_paths.app_path, stand_in_program);
        // The plan itself records no hash for a program it has yet to see built, so it is added
        // here. Without it the next plan would note the program as missing or changed.
        state_set_file(&s, selected_env_paths.app_path, sha256_hex(stand_in_program));
        for (state_export &x : s.exports) {
            write(x.path, stand_in_program);
            x.hash = sha256_hex(stand_in_program);
        }
        // Going through the file makes the tests depend on what the state format really keeps.
        // EXPECT is used because ASSERT cannot return from a function with a result.
        EXPECT_EQ(state_write(selected_env_paths.state_path, s), 0);
        tracked_state back;
        EXPECT_EQ(state_read(selected_env_paths.state_path, &back), 0);
        return back;
    }

    // The state after a first plan and apply of main_qb.
    tracked_state first_apply(const std::string &main_qb, const std::string &intent = intent_two_exports) {
        configure(main_qb, intent);
        plan first;
        EXPECT_EQ(compute(&first, tracked_state()), 0) << errors();
        return applied(first);
    }
};

// With no old state the program and both exports are created, 3 in all; abilities are listed but
// not counted. The state holds a record for the source only, because the built program is recorded
// after the plan, by applied in these tests.
TEST_F(PlanComputeTest, FirstPlanCreatesEverything) {
    configure(two_counters);
    plan p;
    ASSERT_EQ(compute(&p, tracked_state()), 0) << errors();
    EXPECT_EQ(plan_summary(p),
              "+ program.app will be created (.quillbay/build/app)\n"
              "    + ability.counter.up\n"
              "    + ability.counter.down\n"
              "+ export.dist will be created (dist/app)\n"
              "+ export.backup will be created (backup/app)\n"
              "3 add, 0 change, 0 destroy, program 1");
    EXPECT_EQ(p.changes[0].ability_changes[1].loc, loc_make(10, 1));
    EXPECT_EQ(*p.new_state.compile, "cc -std=c11");
    ASSERT_EQ(p.new_state.providers.size(), 2u);
    EXPECT_EQ(p.new_state.providers[0].source, "Fixture/tally");
    ASSERT_EQ(p.new_state.files.size(), 1u);
    EXPECT_EQ(p.new_state.files[0].path, ".quillbay/build/main.c");
    EXPECT_EQ(p.new_state.files[0].hash, sha256_hex(p.source.c_str(), p.source.len));
    EXPECT_FALSE(p.adapter.has_value());
}

// The recorded settings: body attributes as printed, the values dotted
// references read, the run order; sorted by bytes, fingerprinted in both
// forms.
TEST_F(PlanComputeTest, SettingsAndFingerprints) {
    configure(two_counters);
    plan p;
    ASSERT_EQ(compute(&p, tracked_state()), 0) << errors();
    ASSERT_EQ(p.new_state.abilities.size(), 2u);
    const state_ability &up = p.new_state.abilities[0];
    // The order follows from the first bytes: '(' before 's' before 'v'. var.start is there
    // because the attribute refers to it, with the default 3 as its value.
    std::string text = "(run order)=1\nstart=var.start\nvar.start=3\n";
    std::string got;
    for (const state_setting &s : up.settings) got += s.name + "=" + s.value + "\n";
    EXPECT_EQ(got, text);
    EXPECT_EQ(up.fingerprint, sha256_hex(text));
    // The digits differ from those plan_compute passes, which shows that only their count matters.
    EXPECT_EQ(up.short_fingerprint, buffer_fingerprint("0000000000000000", text.data(), text.size()));
    EXPECT_EQ(up.short_fingerprint.size(), 16u);
    const state_ability &down = p.new_state.abilities[1];
    got.clear();
    for (const state_setting &s : down.settings) got += s.name + "=" + s.value + "\n";
    // The bare word down is recorded as printed and adds no setting of its own.
    EXPECT_EQ(got, "(run order)=2\ndirection=down\nstart=10\n");
}

// The row with "\xc3" fails if bytes are compared as signed, since 0xc3 would be negative and sort
// before "z". "B" before "a" rules out folding case, and equal names must give false, as std::sort
// requires.
TEST_F(PlanComputeTest, SettingOrderIsByUnsignedBytes) {
    struct row {
        const char *a, *b;
        bool less;
    } rows[] = {
        {"a", "b", true}, {"b", "a", false}, {"a", "ab", true},   {"ab", "a", false},
        {"B", "a", true}, {"(run order)", "a", true}, {"z", "\xc3\xa9", true}, {"same", "same", false},
    };
    for (const row &r : rows)
        EXPECT_EQ(setting_key_compare({r.a, ""}, {r.b, ""}), r.less) << r.a << " < " << r.b;
}

// The second plan against the state a first plan and apply left, for each
// kind of change.
TEST_F(PlanComputeTest, ChangesAgainstAppliedState) {
    // after runs when the first plan has been applied, so it may alter files on disk as well as
    // return the new main.qb. intent comes last with a default, so most rows can leave it out.
    struct row {
        const char *name;
        std::function<std::string()> after;  // prepares the world, gives main.qb
        std::vector<const char *> replace;
        const char *want;
        std::string intent = intent_two_exports;
    };
    // Two rows show what does not spread: replacing one export, or moving and removing exports,
    // leaves the program alone. Removing "up" lists "down" as well, because its position goes from
    // 2 to 1 and the program text differs too.
    std::vector<row> rows = {
        {"nothing changed", [] { return std::string(two_counters); }, {}, "0 add, 0 change, 0 destroy, program 0"},
        {"one attribute changed",
         [] { return replaced(two_counters, "start     = 10", "start     = 11"); },
         {},
         "~ program.app will be replaced (.quillbay/build/app)\n"
         "    ~ ability.counter.down\n"
         "        start: 10 -> 11\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1"},
        {"replace program.app",
         [] { return std::string(two_counters); },
         {"program.app"},
         "~ program.app will be replaced, as requested (.quillbay/build/app)\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1"},
        {"replace one export",
         [] { return std::string(two_counters); },
         {"export.backup"},
         "~ export.backup will be replaced, as requested (backup/app)\n"
         "0 add, 1 change, 0 destroy, program 0"},
        {"built program deleted",
         [] {
             // Only the file goes; its record stays in the old state, and that mismatch is what
             // the note reports.
             remove(".quillbay/build/app");
             return std::string(two_counters);
         },
         {},
         "~ program.app will be replaced (.quillbay/build/app)\n"
         "    note: .quillbay/build/app is missing or was changed outside quillbay\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1"},
        {"generated source edited",
         [] {
             // The text now matches neither the record nor the generated source. The abilities
             // keep their fingerprints, so the note is the only reason listed.
             EXPECT_EQ(write_file_atomic(".quillbay/build/main.c", std::string("/* edited */\n")), 0);
             return std::string(two_counters);
         },
         {},
         "~ program.app will be replaced (.quillbay/build/app)\n"
         "    note: .quillbay/build/main.c is missing or was changed outside quillbay\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1"},
        {"ability removed",
         [] { return replaced(two_counters, "ability \"counter\" \"up\" {\n  start = var.start\n}\n\n", ""); },
         {},
         "~ program.app will be replaced (.quillbay/build/app)\n"
         "    ~ ability.counter.down\n"
         "        (run order): 2 -> 1\n"
         "    - ability.counter.up\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1"},
        {"export moved and export removed",
         [] { return std::string(two_counters); },
         {},
         "~ export.dist will be replaced (out/app) from dist/app\n"
         "    note: path: dist/app -> out/app\n"
         "- export.backup will be destroyed (backup/app)\n"
         "0 add, 1 change, 1 destroy, program 0",
         "quillbay {\n  type_app { exec = { lang = \"C\" } }\n  export \"dist\" {\n    path = \"out/app\"\n  }\n}\n"},
        {"another standard",
         [] { return std::string(two_counters); },
         {},
         "~ program.app will be replaced (.quillbay/build/app)\n"
         "    note: compile: cc -std=c11 -> cc -std=c17\n"
         "~ export.dist will be replaced, because program.app changes (dist/app)\n"
         "~ export.backup will be replaced, because program.app changes (backup/app)\n"
         "0 add, 3 change, 0 destroy, program 1",
         replaced(intent_two_exports, "lang = \"C\"", "lang = \"C\", standard = \"c17\"")},
    };
    // Each row starts in a new case with its own first apply, so deleted or edited files do not
    // reach the next row. after must run between first_apply, which writes the files, and the
    // second configure.
    for (const row &r : rows) {
        SCOPED_TRACE(r.name);
        next_case();
        tracked_state old = first_apply(two_counters);
        std::string main_qb = r.after();
        configure(main_qb, r.intent);
        plan p;
        ASSERT_EQ(compute(&p, old, r.replace), 0) << errors();
        EXPECT_EQ(plan_summary(p), r.want);
    }
}

// A run order that moves while the program text stays byte for byte the
// same is no change; once the text differs, the run order is a reason.
TEST_F(PlanComputeTest, RunOrderAloneIsNoChange) {
    // The two abilities trade places: ability.e.quiet goes from 1 to 2 and ability.counter.c from
    // 2 to 1. Their settings are otherwise equal, so the run order is the only thing that can
    // differ.
    std::string before = "ability \"e\" \"quiet\" {\n  x = 1\n}\n\nability \"counter\" \"c\" {\n  start = 1\n}\n";
    std::string after = "ability \"counter\" \"c\" {\n  start = 1\n}\n\nability \"e\" \"quiet\" {\n  x = 1\n}\n";
    tracked_state old = first_apply(before);
    configure(after);
    plan p;
    ASSERT_EQ(compute(&p, old), 0) << errors();
    EXPECT_EQ(plan_summary(p), "0 add, 0 change, 0 destroy, program 0");
    // The recorded order did move: the next state holds the new one.
    ASSERT_EQ(p.new_state.abilities.size(), 2u);
    EXPECT_EQ(p.new_state.abilities[0].name, "ability.counter.c");
    // Index 1 in the old state and index 0 in the new one are the same ability, counter.c.
    EXPECT_NE(p.new_state.abilities[0].fingerprint, old.abilities[1].fingerprint);

    // The same move with the text edited on disk: the ability's order shows.
    EXPECT_EQ(write_file_atomic(".quillbay/build/main.c", std::string("/* edited */\n")), 0);
    // Planned against the same old state as p. The edited file means the source is no longer as
    // recorded, so the run order is not set aside this time.
    plan q;
    ASSERT_EQ(compute(&q, old), 0) << errors();
    EXPECT_EQ(change_text(q.changes.at(0)),
              "~ program.app will be replaced (.quillbay/build/app)\n"
              "    ~ ability.counter.c\n"
              "        (run order): 2 -> 1\n"
              "    ~ ability.e.quiet\n"
              "        (run order): 1 -> 2\n"
              "    note: .quillbay/build/main.c is missing or was changed outside quillbay\n");
}

// Rewrites the abilities' recorded fingerprints in the 16-digit form, built from the same
// name=value lines that plan_compute uses. If the forms were mixed up, "up" would be listed too,
// although only "down" was edited.
TEST_F(PlanComputeTest, OlderShortFingerprints) {
    tracked_state old = first_apply(two_counters);
    for (state_ability &a : old.abilities) {
        std::string text;
        for (const state_setting &s : a.settings) text += s.name + "=" + s.value + "\n";
        a.fingerprint = buffer_fingerprint("0000000000000000", text.data(), text.size());
    }
    configure(replaced(two_counters, "start     = 10", "start     = 12"));
    plan p;
    ASSERT_EQ(compute(&p, old), 0) << errors();
    // Only the edited ability differs, compared in the 16-digit form.
    EXPECT_EQ(change_text(p.changes.at(0)),
              "~ program.app will be replaced (.quillbay/build/app)\n"
              "    ~ ability.counter.down\n"
              "        start: 10 -> 12\n");
    // The next state records SHA-256 again.
    EXPECT_EQ(p.new_state.abilities[0].fingerprint.size(), 64u);
}

// A tainted program is replaced with no other reason and takes both exports along. A tainted
// export is replaced alone, because taint on an export does not make the program change.
TEST_F(PlanComputeTest, TaintedProgramAndExport) {
    tracked_state old = first_apply(two_counters);
    old.tainted = 1;
    configure(two_counters);
    plan p;
    ASSERT_EQ(compute(&p, old), 0) << errors();
    EXPECT_EQ(plan_summary(p),
              "~ program.app is tainted, so must be replaced (.quillbay/build/app)\n"
              "~ export.dist will be replaced, because program.app changes (dist/app)\n"
              "~ export.backup will be replaced, because program.app changes (backup/app)\n"
              "0 add, 3 change, 0 destroy, program 1");
    old.tainted = 0;
    // Index 1 is "backup", the second export of the fixture. The program's taint is cleared first,
    // or "dist" would be listed again.
    old.exports[1].tainted = 1;
    plan q;
    ASSERT_EQ(compute(&q, old), 0) << errors();
    EXPECT_EQ(plan_summary(q),
              "~ export.backup is tainted, so must be replaced (backup/app)\n"
              "0 add, 1 change, 0 destroy, program 0");
}

// One unknown address refuses the whole plan, even beside a valid one. The message carries
// position 0:0 because the address belongs to no configuration file.
TEST_F(PlanComputeTest, RefusedBeforeAnythingIsDone) {
    tracked_state old = first_apply(two_counters);
    configure(two_counters);
    plan p;
    EXPECT_EQ(compute(&p, old, {"program.app", "export.nope"}), 1);
    EXPECT_EQ(errors(), "- 0:0 no resource \"export.nope\" in the configuration\n");

    // Another environment records the same export path.
    diag_list.clear();
    // The other environment's export is called "copy", not "backup": the shared path is what
    // clashes, whatever the names. The error points at this configuration's export.
    write(".quillbay/env/staging/state.json",
          "{\"version\": 3, \"resources\": {\"export.copy\": {\"path\": \"backup/app\", \"hash\": \"\", "
          "\"tainted\": false}}}");
    EXPECT_EQ(compute(&p, old), 1);
    EXPECT_EQ(errors(), "intent.qb 6:3 export \"backup\" path \"backup/app\" is also used by environment \"staging\"\n");

    // A damaged state of another environment stops the plan.
    diag_list.clear();
    // The file cannot be parsed, so the failed read's status 2 is returned rather than the 1 of a
    // reported clash. Only the path is looked for in the message, not the parser's wording.
    write(".quillbay/env/staging/state.json", "{");
    EXPECT_EQ(compute(&p, old), 2);
    EXPECT_NE(errors().find(".quillbay/env/staging/state.json"), std::string::npos) << errors();
}

// Module instances take their module's place in the run order; a dotted
// reference reads what the instance's input binds, a root variable its
// declared value (the .qbvars value shows through the program text).
TEST_F(PlanComputeTest, ModuleInstancesInPlace) {
    // The root order is first, m, last, so "last" gets 3 although two instance abilities stand
    // between; inside each instance counting restarts at 1. base is 7 in the variable file but
    // recorded as 3, its default, while each instance records the index bound to its own input.
    configure({{"intent.qb", "quillbay {\n  type_app { exec = { lang = \"C\" } }\n}\n"},
               {"main.qb",
                "variable \"base\" {\n  type    = Int\n  default = 3\n}\n\n"
                "ability \"counter\" \"first\" {\n  start = var.base\n}\n\n"
                "module \"m\" {\n  source = \"./m\"\n  count  = 2\n  start  = count.index\n}\n\n"
                "ability \"counter\" \"last\" {\n  start = module.m[1].out\n}\n"},
               {"variables.qbvars", "base = 7\n"},
               {"m/main.qb",
                "variable \"start\" {\n  type = Int\n}\n\n"
                "ability \"counter\" \"c\" {\n  start = var.start\n}\n\n"
                "output \"out\" {\n  value = var.start\n}\n"}},
              {tally(), expression_kind()});
    plan p;
    ASSERT_EQ(compute(&p, tracked_state()), 0) << errors();
    std::string got;
    for (const state_ability &a : p.new_state.abilities) {
        got += a.name + ":";
        for (const state_setting &s : a.settings) got += " " + s.name + "=" + s.value;
        got += "\n";
    }
    EXPECT_EQ(got,
              "ability.counter.first: (run order)=1 start=var.base var.base=3\n"
              "module.m[0].ability.counter.c: (run order)=1 start=var.start var.start=0\n"
              "module.m[1].ability.counter.c: (run order)=1 start=var.start var.start=1\n"
              "ability.counter.last: (run order)=3 module.m[1].out=1 start=module.m[1].out\n");
}

// Switching the output language: both compile lines in the note, and the
// other language's source is no longer recorded.
TEST_F(PlanComputeTest, SwitchFromCToRust) {
    // The old state is from C, so it has a record for main.c and none for main.rs, and no main.rs
    // exists on disk.
    tracked_state old = first_apply(two_counters);
    configure({{"intent.qb", replaced(intent_two_exports, "lang = \"C\"", "lang = \"Rust\"")}, {"main.qb", two_counters}},
              {fixture_provider("tally-rs", "rs")});
    plan p;
    ASSERT_EQ(compute(&p, old), 0) << errors();
    // The abilities' settings are the same in both languages, so no ability is listed and the
    // reasons are all notes: compile line, providers, then the missing source.
    EXPECT_EQ(change_text(p.changes.at(0)),
              "~ program.app will be replaced (.quillbay/build/app)\n"
              "    note: compile: cc -std=c11 -> cargo build --release (edition 2021)\n"
              "    note: providers: Fixture/tally 1.0.0, Test/x 1.0.0 -> Fixture/tally-rs 1.0.0\n"
              "    note: .quillbay/build/main.rs is missing or was changed outside quillbay\n");
    // The built program's record carries over from the old state, main.c is dropped and main.rs
    // takes its place at the end.
    std::string files;
    for (const state_file &f : p.new_state.files) files += f.path + "\n";
    EXPECT_EQ(files, ".quillbay/build/app\n.quillbay/build/main.rs\n");
}
