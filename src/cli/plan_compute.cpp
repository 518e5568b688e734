/*
 * Works out what must be created, replaced or destroyed to bring an environment's recorded state
 * in line with a checked configuration. plan_compute checks its input, flattens the module tree
 * into a list of abilities, and generates the program while a second thread turns that list into
 * settings and fingerprints. It then compares source, abilities, adapter and built program with
 * the old state. The program's result is settled before the exports are visited, because an export
 * with no reason of its own is replaced only when the program changes. The new state is filled
 * along the way.
 */
#include "cli/plan_compute.h"

#include <algorithm>
#include <cstring>
#include <pthread.h>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/mem.h"
#include "check/lookup_index.h"
#include "check/names.h"
#include "cli/cc_probe.h"
#include "cli/env.h"
#include "gen/abilities.h"
#include "gen/program.h"
#include "lang/expr_print.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

// '(' is byte 0x28, below letters and digits, so this entry sorts ahead of names that start with
// one. Recorded states hold this spelling, and compare_recorded matches on it.
static const char run_order_setting[] = "(run order)";
static const char missing_note[] = "%s is missing or was changed outside quillbay";

static bool is_rust(const project_context *root) { return root->lang == "Rust"; }

// The state stores this line and plan_compute compares it as plain text, so a different compiler
// command, standard or thread flag alone replaces the program.
std::string plan_compile_line(const project_context *root) {
    if (is_rust(root)) return "cargo build --release (edition " + root->standard + ")";
    int threads = program_uses_threads(root, root->providers.data(), (int)root->providers.size());
    return cc_command() + " -std=" + root->standard + (threads ? " -pthread" : "");
}

// Length decides only when the common part is equal: "a" comes before "ab", while "B" (0x42) comes
// before "a" (0x61). The order shapes the fingerprinted text, so another order would stop recorded
// fingerprints from matching.
bool setting_key_compare(const state_setting &a, const state_setting &b) {
    size_t n = std::min(a.name.size(), b.name.size());
    int c = memcmp(a.name.data(), b.name.data(), n);
    return c != 0 ? c < 0 : a.name.size() < b.name.size();
}

static std::string printed(const expr_node *e) {
    strbuf sb;
    expr_print(&sb, e);
    return sb.str();
}

// The expressions of .qbvars assignments (and of a test run's variables):
// they share a field with literal module inputs, but only the inputs are
// recorded; a variable file's value reaches the plan through the program
// text.
typedef std::unordered_set<const expr_node *> assignment_set;

// What one ability's settings are being gathered into: the settings so far
// and their names, so that a reference adds its value once.
struct setting_walk {
    const project_context *ctx;
    const assignment_set *assignments;
    std::vector<state_setting> *settings;
    std::unordered_set<std::string> names;
};

// A dotted reference of an attribute: the value it names, as the program
// will see it, unless a setting of that name is there already.
static void plan_ref_cb(const char *name, void *data) {
    setting_walk *w = (setting_walk *)data;
    const value_decl *v = decl_lookup(w->ctx, name);
    if (!v || w->names.count(name)) return;
    // The first match wins: input_ref, then assigned unless it came from a variable file, then
    // value. With a declared default of 3 and base = 7 in a .qbvars file, var.base is recorded as
    // 3.
    std::string value;
    if (v->input_ref)
        value = printed(v->input_ref);
    else if (v->assigned && !w->assignments->count(v->assigned))
        value = printed(v->assigned);
    else if (v->value)
        value = printed(v->value);
    else
        value = "(unset)";
    w->names.insert(name);
    w->settings->push_back({name, std::move(value)});
}

// The recorded settings of one ability, sorted, and their fingerprints.
// position: the ability's place in its context's run order, from 1.
static state_ability ability_settings(const project_context *ctx, const assignment_set &assignments,
                                      const ability_decl &ability, std::string address, int position) {
    state_ability out;
    out.name = std::move(address);
    setting_walk w{ctx, &assignments, &out.settings, {}};
    const syntax_body *body = ability.body;
    int count = body ? body->attr_count : 0;
    // All attribute names go in before any reference is followed, so a reference spelled like an
    // attribute is skipped wherever that attribute stands in the body.
    for (int i = 0; i < count; i++) {
        const syntax_attr &a = body->attrs[i];
        w.names.insert(a.name);
        out.settings.push_back({a.name, printed(a.value)});
    }
    for (int i = 0; i < count; i++) expr_for_each_dotted_ref(body->attrs[i].value, plan_ref_cb, &w);
    // Recorded as a setting so that a moved ability gets another fingerprint; compare_recorded
    // decides whether the move counts.
    out.settings.push_back({run_order_setting, std::to_string(position)});
    std::sort(out.settings.begin(), out.settings.end(), setting_key_compare);
    // Both fingerprints cover this text, one name=value line per setting, such as "(run order)=1",
    // "start=var.start", "var.start=3". Changing the layout would make recorded abilities look
    // changed.
    std::string text;
    for (const state_setting &s : out.settings) {
        text += s.name;
        text += '=';
        text += s.value;
        text += '\n';
    }
    out.fingerprint = sha256_hex(text);
    // The first argument only selects the 16-digit form; the test passes other digits and expects
    // the same result. Both forms are kept because the old state may hold either.
    out.short_fingerprint = buffer_fingerprint("0123456789abcdef", text.data(), text.size());
    return out;
}

// One ability in the walk's order: its context and its place in that
// context's run order, from 1.
struct walk_item {
    const project_context *ctx;
    const ability_decl *ability;
    int position;
};

// The abilities of every context, module instances walked where their
// module's entry stands, with an explicit stack: instance trees may be deep.
static std::vector<walk_item> walk_contexts(const project_context *root, const std::vector<int> &root_order) {
    struct frame {
        const project_context *ctx;
        const std::vector<int> *order;
        size_t next;
    };
    std::vector<walk_item> items;
    std::vector<frame> stack{{root, &root_order, 0}};
    while (!stack.empty()) {
        // A push_back below can move the stack's storage and leave this reference dangling, so
        // next is advanced and ctx copied before instances are pushed.
        frame &f = stack.back();
        if (f.next >= f.order->size()) {
            stack.pop_back();
            continue;
        }
        size_t at = f.next++;
        int node = (*f.order)[at];
        const project_context *ctx = f.ctx;
        int abilities = (int)ctx->abilities.size();
        // Entries number the abilities first, then the modules: with two abilities and one module,
        // 0 and 1 are abilities and 2 is module 0. Entries outside that range are skipped but
        // still use up a position.
        if (node < 0) continue;
        if (node < abilities) {
            // The position is the slot in this context's order, modules included: an ability after
            // one ability and one module gets 3, however many instances the module has.
            items.push_back({ctx, &ctx->abilities[(size_t)node], (int)at + 1});
            continue;
        }
        size_t m = (size_t)(node - abilities);
        if (m >= ctx->modules.size()) continue;
        const std::vector<std::unique_ptr<project_context>> &instances = ctx->modules[m].instances;
        // Instances go in instance order: push them last first.
        for (size_t k = instances.size(); k-- > 0;) {
            const project_context *in = instances[k].get();
            stack.push_back({in, &in->run_order, 0});
        }
    }
    return items;
}

// The variable-file assignments of every context below ctx. Each context's
// name index is brought up to date on the way, so that later lookups only
// read it (the records may be gathered beside the generator).
static assignment_set walk_assignments(const project_context *ctx) {
    // Membership goes by the expression's address, not its text, so an equal expression assigned
    // elsewhere is not mistaken for one from a variable file.
    assignment_set assignments;
    std::vector<const project_context *> pending{ctx};
    while (!pending.empty()) {
        const project_context *c = pending.back();
        pending.pop_back();
        context_index(c);
        for (const syntax_attr *a : c->var_assignments) assignments.insert(a->value);
        for (const module_decl &m : c->modules)
            for (const auto &in : m.instances) pending.push_back(in.get());
    }
    return assignments;
}

// Every ability's settings and fingerprints, in the walk's order.
static std::vector<state_ability> walk_settings(const std::vector<walk_item> &items, const assignment_set &assignments) {
    std::vector<state_ability> out;
    out.reserve(items.size());
    for (const walk_item &item : items) {
        const ability_decl &a = *item.ability;
        // The prefix is empty for the root, giving ability.counter.up; an instance gives
        // module.m[0].ability.counter.c. Old and new records are matched by this address.
        std::string address = item.ctx->address_prefix;
        if (!address.empty()) address += '.';
        address += "ability." + a.kind + "." + a.name;
        out.push_back(ability_settings(item.ctx, assignments, a, std::move(address), item.position));
    }
    return out;
}

// The change of one ability that the old state records, or nothing when it
// is the same (or differs only in its run order while the text is too).
static void compare_recorded(plan_change *change, int unchanged, const ability_decl &a, const state_ability &now,
                             const state_ability &rec) {
    // The length of the recorded fingerprint tells its form, and the current one is taken in the
    // same form. Comparing across forms would make untouched abilities look changed.
    const std::string &mine = rec.fingerprint.size() == 16 ? now.short_fingerprint : now.fingerprint;
    if (mine == rec.fingerprint) return;
    std::unordered_map<std::string_view, const std::string *> recorded;
    for (const state_setting &s : rec.settings) recorded.emplace(s.name, &s.value);
    std::unordered_set<std::string_view> current;
    for (const state_setting &s : now.settings) current.insert(s.name);
    auto differs = [&](const state_setting &s) {
        auto it = recorded.find(s.name);
        return it == recorded.end() || *it->second != s.value;
    };
    // With the program text unchanged, a difference in run order alone is dropped. One other
    // changed, added or removed setting is enough to report the ability, and the loops below then
    // list a moved run order as well.
    if (unchanged) {
        bool counts = false;
        for (const state_setting &s : now.settings)
            if (s.name != run_order_setting && differs(s)) counts = true;
        for (const state_setting &s : rec.settings)
            if (s.name != run_order_setting && !current.count(s.name)) counts = true;
        if (!counts) return;
    }
    ability_change c;
    c.action = '~';
    c.address = now.name;
    c.file = a.file;
    c.loc = a.loc;
    // Changed and added settings come first, then removed ones. An empty before marks an addition,
    // an empty after a removal.
    for (const state_setting &s : now.settings) {
        if (!differs(s)) continue;
        auto it = recorded.find(s.name);
        std::optional<std::string> before;
        if (it != recorded.end()) before = *it->second;
        ability_change_add_attribute(&c, s.name, before, s.value);
    }
    for (const state_setting &s : rec.settings)
        if (!current.count(s.name)) ability_change_add_attribute(&c, s.name, s.value, std::nullopt);
    change->ability_changes.push_back(std::move(c));
}

// The changes of the walked abilities against the old state; their records
// go to out->new_state.
static void compare_records(plan_change *change, plan *out, const tracked_state &old, const std::vector<walk_item> &items,
                            std::vector<state_ability> &settings, int unchanged) {
    std::unordered_map<std::string_view, size_t> old_index;  // address -> first record
    old_index.reserve(old.abilities.size());
    for (size_t i = 0; i < old.abilities.size(); i++) old_index.emplace(old.abilities[i].name, i);
    for (size_t i = 0; i < items.size(); i++) {
        const ability_decl &a = *items[i].ability;
        state_ability &now = settings[i];
        auto it = old_index.find(now.name);
        if (it == old_index.end()) {
            ability_change c;
            c.action = '+';
            c.address = now.name;
            c.file = a.file;
            c.loc = a.loc;
            change->ability_changes.push_back(std::move(c));
        } else {
            compare_recorded(change, unchanged, a, now, old.abilities[it->second]);
        }
        // Unchanged abilities are recorded too. The move comes last because the comparison still
        // reads this entry; settings is spent afterwards.
        out->new_state.abilities.push_back(std::move(now));
    }
}

struct settings_work {
    const std::vector<walk_item> *items;
    const assignment_set *assignments;
    std::vector<state_ability> settings;
};

// Serves as the thread's entry point and as a plain call when no thread could be started; the
// result travels back through data.
static void *settings_main(void *data) {
    settings_work *w = (settings_work *)data;
    w->settings = walk_settings(*w->items, *w->assignments);
    return nullptr;
}

void plan_ability_records(plan_change *change, plan *out, const tracked_state &old, project_context *ctx,
                          const std::vector<int> &run_order, int program_unchanged) {
    // Does the gathering on the calling thread and appends to out and change without resetting
    // them. Abilities found only in the old state are not reported here; plan_compute does that
    // itself.
    std::vector<walk_item> items = walk_contexts(ctx, run_order);
    std::vector<state_ability> settings = walk_settings(items, walk_assignments(ctx));
    compare_records(change, out, old, items, settings, program_unchanged);
}

// Export paths recorded by another environment. 0, 1 after reporting, or
// the failed state read's status.
static int shared_export_paths(const project_context *root) {
    // Paths are compared as plain strings and export names play no part. The selected environment
    // is skipped because its own record normally holds these very paths.
    for (const std::string &name : env_list()) {
        if (name == selected_env_paths.name) continue;
        env_paths paths;
        env_paths_fill(&paths, name);
        tracked_state other;
        if (int rc = state_read(paths.state_path, &other)) return rc;
        for (const export_decl &e : root->exports)
            for (const state_export &x : other.exports)
                if (e.path == x.path) {
                    diag_error(e.file, e.loc, nullptr, "export \"%s\" path \"%s\" is also used by environment \"%s\"",
                               e.name.c_str(), e.path.c_str(), name.c_str());
                    return 1;
                }
    }
    return 0;
}

static bool requested(const char *const *replace, int count, const std::string &address) {
    for (int i = 0; i < count; i++)
        if (address == replace[i]) return true;
    return false;
}

static const state_file *find_file(const tracked_state &state, const std::string &path) {
    for (const state_file &f : state.files)
        if (f.path == path) return &f;
    return nullptr;
}

// Gives text such as "Fixture/tally 1.0.0, Test/x 1.0.0". It is compared as a whole, so a
// different provider order counts as a change.
static std::string provider_text(const std::vector<state_provider> &list) {
    std::string text;
    for (const state_provider &p : list) {
        if (!text.empty()) text += ", ";
        text += p.source + " " + p.version;
    }
    return text;
}

// The file at path still has the recorded fingerprint, in its recorded form.
static bool file_has(const std::string &hash, const std::string &path) {
    // The recorded hash also selects the form of the new fingerprint. No result counts as a
    // mismatch.
    std::optional<std::string> now = file_fingerprint(hash.c_str(), path);
    return now && *now == hash;
}

static void add_note(plan_change *c, const char *format, const std::string &path) {
    plan_change_add_note(c, strprintf(format, path.c_str()));
}

int plan_compute(project_context *root, const tracked_state &old, const char *const *replace, int replace_count,
                 plan *out) {
    if (int rc = shared_export_paths(root)) return rc;
    std::string compile = plan_compile_line(root);
    *out = plan();

    // Only program.app and configured exports can be named: ability.counter.up is refused, and so
    // is an export that exists only in the old state.
    for (int i = 0; i < replace_count; i++) {
        std::string address = replace[i];
        bool known = address == "program.app";
        for (const export_decl &e : root->exports)
            if (address == "export." + e.name) known = true;
        if (!known) {
            diag_error(nullptr, 0, nullptr, "no resource \"%s\" in the configuration", replace[i]);
            return 1;
        }
    }

    const std::vector<int> &order = root->root_run_order ? *root->root_run_order : root->run_order;
    // The abilities' settings only read the checked project: they are
    // gathered and fingerprinted beside the generator.
    std::vector<walk_item> items = walk_contexts(root, order);
    // Has to finish before the thread starts, because it brings up to date the name indexes that
    // are only read from then on.
    assignment_set assignments = walk_assignments(root);
    settings_work work{&items, &assignments, {}};
    pthread_t settings_thread;
    // Failing to start a thread is no error; the same work then runs after the generator.
    bool beside = pthread_create(&settings_thread, nullptr, settings_main, &work) == 0;
    int gen_rc = gen_program(root, root->providers.data(), order, &out->source);
    if (beside)
        pthread_join(settings_thread, nullptr);
    else
        settings_main(&work);
    // Checked only after the join: an earlier return would destroy the locals that the thread
    // still uses through work.
    if (gen_rc) return gen_rc;
    std::vector<state_ability> &settings = work.settings;
    // The generator's copy goes with its next run; the plan keeps its own.
    if (const char *adapter = gen_adapter_source()) out->adapter = std::string(adapter);

    // An alias, so the ability records that compare_records appends through out land here as well.
    tracked_state &next = out->new_state;
    next.compile = compile;
    next.has_program = 1;
    for (const provider *p : root->providers) next.providers.push_back({p->source, p->version});

    bool program_requested = requested(replace, replace_count, "program.app");
    const char *replace_message = program_requested ? "will be replaced, as requested" : "will be replaced";
    plan_change program;
    program.address = "program.app";
    program.path = selected_env_paths.app_path;

    const std::string &build = selected_env_paths.build_dir;
    bool rust = is_rust(root);
    std::string source_path = build + (rust ? "/main.rs" : "/main.c");
    std::string other_source = build + (rust ? "/main.c" : "/main.rs");
    std::string adapter_path = build + "/adapter.c";
    std::string source_hash = sha256_hex(out->source.c_str(), out->source.len);
    const state_file *source_rec = find_file(old, source_path);
    // The source on disk is read once, for both of its comparisons. When it
    // holds the generated text (the usual case), the generated text's
    // fingerprints are its own: nothing is hashed twice.
    std::optional<std::string> on_disk = read_file(source_path);
    bool disk_is_source = on_disk && std::string_view(*on_disk) == std::string_view(out->source.c_str(), out->source.len);
    // The generated text's fingerprint in the form the state used, 16 digits or SHA-256. It stays
    // empty without a record, so its uses are guarded by source_rec.
    std::string source_in_recorded_form;
    if (source_rec)
        source_in_recorded_form = source_rec->hash.size() == 16 ? buffer_fingerprint(source_rec->hash.c_str(),
                                                                                      out->source.c_str(), out->source.len)
                                                                 : source_hash;
    // A missing file gives no value, which compares unequal to any recorded hash.
    auto disk_form = [&](const char *stored) {
        if (!on_disk) return std::optional<std::string>();
        if (disk_is_source) return std::optional<std::string>(source_in_recorded_form);
        return std::optional<std::string>(buffer_fingerprint(stored, on_disk->data(), on_disk->size()));
    };
    bool disk_as_recorded = source_rec && disk_form(source_rec->hash.c_str()) == source_rec->hash;
    // An edited source on disk turns this off even when the configuration still generates the
    // recorded text; a moved run order is then listed as a change.
    int unchanged = old.has_program && disk_as_recorded && source_in_recorded_form == source_rec->hash;

    compare_records(&program, out, old, items, settings, unchanged);

    // The views point into next.abilities, which is complete by now and must not grow while they
    // are in use.
    std::unordered_set<std::string_view> current;
    for (const state_ability &a : next.abilities) current.insert(a.name);
    for (const state_ability &a : old.abilities)
        if (!current.count(a.name)) {
            ability_change c;
            c.action = '-';
            c.address = a.name;
            program.ability_changes.push_back(std::move(c));
        }

    // Records this plan does not renew, such as the built program's, carry over. Leaving out the
    // other language's source and the adapter drops them after a switch; a current adapter is
    // added again below.
    for (const state_file &f : old.files)
        if (f.path != other_source && f.path != adapter_path) state_set_file(&next, f.path, f.hash);
    std::string adapter_hash;
    if (out->adapter) adapter_hash = sha256_hex(*out->adapter);

    if (!old.has_program) {
        program.action = '+';
        program.message = "will be created";
    } else {
        std::string old_compile = old.compile.value_or("");
        if (old_compile != compile)
            plan_change_add_note(&program, "compile: " + old.compile.value_or("(none)") + " -> " + compile);
        std::string old_providers = provider_text(old.providers), new_providers = provider_text(next.providers);
        if (old_providers != new_providers)
            plan_change_add_note(&program, "providers: " + old_providers + " -> " + new_providers);
        // True while no reason has been found yet. A recorded source or adapter gets its plain
        // "changes" note only then, since ability, compile or provider lines already explain a new
        // text.
        bool quiet = program.ability_changes.empty() && program.notes.empty();
        // The disk may hold the newly generated text or the recorded one; anything else, or no
        // file, counts as missing or changed outside.
        if (disk_is_source || (on_disk && sha256_hex(*on_disk) == source_hash) || disk_as_recorded) {
            if (!source_rec || (source_in_recorded_form != source_rec->hash && quiet))
                add_note(&program, "%s changes", source_path);
        } else {
            add_note(&program, missing_note, source_path);
        }
        quiet = program.ability_changes.empty() && program.notes.empty();
        if (out->adapter && quiet) {
            const state_file *rec = find_file(old, adapter_path);
            if (!rec || rec->hash != adapter_hash) add_note(&program, "%s changes", adapter_path);
        }
        const std::string &app = selected_env_paths.app_path;
        const state_file *app_rec = find_file(old, app);
        if (!app_rec || !file_has(app_rec->hash, app)) add_note(&program, missing_note, app);
        // Set even when nothing differs; the test further down decides whether the change is
        // listed. Taint outranks a request in the message.
        program.action = '~';
        program.message = old.tainted ? "is tainted, so must be replaced" : replace_message;
    }

    state_set_file(&next, source_path, source_hash);
    if (out->adapter) state_set_file(&next, adapter_path, adapter_hash);
    // program is moved from in both branches, so the exports below consult program_changes
    // instead. An existing program without a reason to be replaced is neither counted nor listed.
    if (program.action == '+') {
        out->add++;
        out->program_changes = 1;
        out->changes.push_back(std::move(program));
    } else if (!program.ability_changes.empty() || !program.notes.empty() || program_requested || old.tainted) {
        out->change++;
        out->program_changes = 1;
        out->changes.push_back(std::move(program));
    }

    for (const export_decl &e : root->exports) {
        const state_export *rec = state_find_export(old.exports, e.name);
        state_export x;
        x.name = e.name;
        x.path = e.path;
        if (rec) x.hash = rec->hash;
        // Stored before any continue below, so an unchanged export stays in the state and the last
        // loop does not take it for a removed one.
        next.exports.push_back(std::move(x));
        plan_change c;
        c.address = "export." + e.name;
        c.path = e.path;
        if (!rec) {
            c.action = '+';
            c.message = "will be created";
            out->add++;
            out->changes.push_back(std::move(c));
            continue;
        }
        bool asked = requested(replace, replace_count, c.address);
        c.action = '~';
        c.message = rec->tainted ? "is tainted, so must be replaced"
                    : asked      ? "will be replaced, as requested"
                                 : "will be replaced";
        // A moved export is explained by its path alone; the file at the new path is not examined.
        if (rec->path != e.path) {
            plan_change_add_note(&c, "path: " + rec->path + " -> " + e.path);
            c.old_path = rec->path;
        } else if (!file_has(rec->hash, e.path)) {
            add_note(&c, missing_note, e.path);
        }
        // Without a request, taint or note the export follows the program: left out if that stays,
        // listed with the program as the cause if it changes. An export with its own reason keeps
        // its own message.
        if (!asked && !rec->tainted && c.notes.empty()) {
            if (!out->program_changes) continue;
            c.message = "will be replaced, because program.app changes";
        }
        out->change++;
        out->changes.push_back(std::move(c));
    }

    // Matching goes by name, so a renamed export shows as one created and one destroyed. Removing
    // an export does not make the program change.
    for (const state_export &x : old.exports) {
        if (state_find_export(next.exports, x.name)) continue;
        plan_change c;
        c.action = '-';
        c.address = "export." + x.name;
        c.path = x.path;
        c.message = "will be destroyed";
        out->destroy++;
        out->changes.push_back(std::move(c));
    }
    return 0;
}
