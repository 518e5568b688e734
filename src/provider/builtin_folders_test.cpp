// The shipped folders providers/Quillbay/c and providers/Quillbay/rust, read
// through the reader as any project reads them, and every template in them
// scanned for sections and placeholders that generation would refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <set>
#include <sstream>

#include "provider/provider.h"
#include "provider/test_folder.h"

namespace {

// The order matters: the abilities read from a folder are compared with this list as a sequence.
// The same names also build the template file names a folder may hold, so a new kind has to be
// added here, in its declared place, before it and its file are accepted.
const char *const kinds[] = {
    "value",  "define",   "macro",  "type",       "enum",     "struct", "class",   "interface", "component", "function",
    "print",  "set",      "append", "push",       "call",     "return", "if",      "loop",      "for",       "switch",
    "break",  "continue", "prompt", "open",       "write",    "read",   "put_number", "allocate", "resize",  "release",
    "guard",  "locked",   "atomic", "threads",    "start",    "join",   "yield",   "spawn",     "despawn",   "query",
};

std::string builtin_dir(const std::string &name) { return std::string(QB_SOURCE_DIR) + "/providers/Quillbay/" + name + "/2.3.0"; }

// One shipped folder read for its own language.
struct builtin {
    std::string name;  // "c" or "rust"
    std::string ext;   // "c" or "rs"
    std::string folder;
    provider p;
    // Stays -1 until provider_read has returned, so 0 means that the read took place and
    // succeeded.
    int result = -1;
    // Copied out because the capture ends with the constructor; the tests print it when the read
    // failed.
    std::string message;

    builtin(const std::string &n, const std::string &e) : name(n), ext(e), folder(builtin_dir(n)) {
        diag_capture diags;
        // A global that sets the language of the read, so it has to be set before provider_read.
        // It is put back to c right after, so that later reads in the same program are not
        // affected.
        template_ext = ext;
        result = provider_read(folder, "Quillbay/" + name, "2.3.0", &p);
        template_ext = "c";
        message = diags.message();
    }
};

const builtin &c_folder() {
    // Read once, on the first call, and then shared. A failed read is kept as well, so a test has
    // to check result before it relies on p.
    static const builtin b("c", "c");
    return b;
}

const builtin &rust_folder() {
    // Its rs setting is undone before the constructor returns, so it makes no difference which of
    // the two folders is asked for first.
    static const builtin b("rust", "rs");
    return b;
}

const attribute_decl *find_attr(const ability_type *t, const std::string &name) {
    // The result points into t->attrs and holds as long as that vector is unchanged; t itself must
    // not be null.
    for (const attribute_decl &a : t->attrs)
        if (a.name == name) return &a;
    return nullptr;
}

std::vector<std::string> folder_entries(const std::string &folder) {
    std::vector<std::string> names;
    DIR *d = opendir(folder.c_str());
    // A folder that cannot be opened gives an empty list.
    if (!d) return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    // readdir promises no order; sorting keeps the output of a failing test the same from run to
    // run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(BuiltinFolders, ReadInTheirLanguage) {
    for (const builtin *b : {&c_folder(), &rust_folder()}) {
        SCOPED_TRACE(b->name);
        ASSERT_EQ(b->result, 0) << b->message;
        const provider &p = b->p;
        // The expectations that depend on it are lang, buffered_file and includes, the same three
        // settings that the comparison of the two declaration files leaves out.
        bool c = b->name == "c";
        EXPECT_EQ(p.lang, c ? "C" : "Rust");
        EXPECT_EQ(p.needs, std::optional<std::string>("0.1.0"));
        EXPECT_EQ(p.fault_path, 1);
        EXPECT_EQ(p.float_text, 1);
        EXPECT_EQ(p.buffered_file, c ? 0 : 1);
        EXPECT_EQ(p.main_args, 0);
        const std::vector<std::string> c_includes = {"stdarg.h", "stdbool.h", "stddef.h", "stdint.h",
                                                     "stdio.h",  "stdlib.h",  "string.h"};
        EXPECT_EQ(p.includes, c ? c_includes : std::vector<std::string>{});
        EXPECT_TRUE(p.packages.empty() && p.cflags.empty());
        EXPECT_TRUE(p.handles.empty() && p.enums.empty() && p.constants.empty());
        EXPECT_FALSE(p.handler_template || p.context_text || p.dependencies_text || p.shared);

        std::vector<std::string> names;
        for (const ability_type &t : p.abilities) {
            names.push_back(t.name);
            // The kinds that must be marked top. A new one needs its name here as well as in
            // kinds.
            bool top = t.name == "define" || t.name == "macro" || t.name == "type" || t.name == "enum" ||
                       t.name == "struct" || t.name == "class" || t.name == "interface" || t.name == "component";
            EXPECT_EQ(t.top, top ? 1 : 0) << t.name;
            EXPECT_FALSE(t.item_template) << t.name;
        }
        // Compared as sequences, so a missing, extra, doubled or misplaced kind fails.
        EXPECT_EQ(names, std::vector<std::string>(std::begin(kinds), std::end(kinds)));

        // The scan text of prompt and read is what the checker reads as a
        // scan; no other text is one.
        for (const ability_type &t : p.abilities) {
            for (const attribute_decl &a : t.attrs) {
                if (a.kind != ATTR_STRING) continue;
                EXPECT_EQ(a.scanf, a.name == "into" ? 1 : 0) << t.name << "." << a.name;
            }
        }
        // The loop above would also pass if no kind had a String attribute named into; these two
        // lines prove that prompt and read have one.
        EXPECT_EQ(find_attr(provider_find_ability(&p, "prompt"), "into")->scanf, 1);
        EXPECT_EQ(find_attr(provider_find_ability(&p, "read"), "into")->scanf, 1);

        // An empty template file is a present, empty template, not a missing one.
        if (c) {
            for (const char *empty : {"value", "guard"})
                EXPECT_EQ(provider_find_ability(&p, empty)->main_template, std::optional<std::string>("")) << empty;
        }

        ASSERT_EQ(p.data_kinds.size(), 1u);
        const ability_type &value = p.data_kinds[0];
        EXPECT_EQ(value.name, "value");
        ASSERT_EQ(value.returns.size(), 1u);
        EXPECT_EQ(value.returns[0].name, "current");
        EXPECT_EQ(value.returns[0].same_as, std::optional<std::string>("of"));
        // One section for the single returns entry, with the attribute of inside it: the shape
        // that template_scan asks of a data template.
        EXPECT_EQ(value.main_template, std::optional<std::string>("{{#returns current}}{{of}}{{/returns}}\n"));
    }
}

TEST(BuiltinFolders, DeclarationsDifferOnlyInTheirHeader) {
    // Without these lines the two files must be the same, so a portable
    // project is checked alike in both languages.
    auto body = [](const std::string &name, int *dropped) {
        std::istringstream in(read_text(builtin_dir(name) + "/provider.qb"));
        std::string line, kept;
        *dropped = 0;
        for (int n = 0; std::getline(in, line); n++) {
            // rfind with position 0 can match at the start alone, so this is a prefix test. The
            // spaces are part of the prefix: a lang line with deeper indentation, or a setting
            // whose name merely begins with lang, is kept and compared.
            bool header = n == 0 || line.rfind("  lang ", 0) == 0 || line.rfind("  includes ", 0) == 0 ||
                          line.rfind("  buffered_file ", 0) == 0;
            if (header) {
                ++*dropped;
                continue;
            }
            // Order, blank lines and inner spacing are kept, so a difference in any of them fails.
            // A missing newline at the end of one file makes no difference, since getline drops it
            // and it is added here.
            kept += line + "\n";
        }
        return kept;
    };
    int c_dropped, rust_dropped;
    std::string c = body("c", &c_dropped), rust = body("rust", &rust_dropped);
    // Four lines can be dropped and each file must have three of them. The values expected from
    // the reader fit this: includes are listed for C alone, and buffered_file is 1 for Rust alone.
    EXPECT_EQ(c_dropped, 3);
    EXPECT_EQ(rust_dropped, 3);
    // Two empty remainders would compare equal too, and the next check would prove nothing.
    EXPECT_FALSE(c.empty());
    EXPECT_EQ(c, rust);
    // The first line is left out of the comparison, so the name in the Rust file is checked here.
    EXPECT_EQ(read_text(builtin_dir("rust") + "/provider.qb").rfind("provider \"Quillbay/rust\" {\n", 0), 0u);
}

TEST(BuiltinFolders, HoldOnlyTheirOwnFiles) {
    // Every entry counts in the approved digest and is installed, so a stray
    // file (a backup, a note) must not slip in.
    for (const builtin *b : {&c_folder(), &rust_folder()}) {
        SCOPED_TRACE(b->name);
        ASSERT_EQ(b->result, 0) << b->message;
        // The names carry the language's extension: the Rust folder may hold print.rs.tmpl and
        // threads.support.rs, while a print.c.tmpl copied into it is refused.
        std::set<std::string> allowed = {"provider.qb", "prelude." + b->ext, "value.data." + b->ext + ".tmpl"};
        for (const char *k : kinds) allowed.insert(std::string(k) + "." + b->ext + ".tmpl");
        // The kinds that may have a support text in each language. A new support file has to be
        // listed here before the test accepts it.
        const std::vector<std::string> supports =
            b->name == "c" ? std::vector<std::string>{"prompt", "read", "open", "threads", "yield"}
                           : std::vector<std::string>{"threads"};
        for (const std::string &s : supports) allowed.insert(s + ".support." + b->ext);
        // The check runs one way: an unknown entry fails, but an allowed name without a file does
        // not, because a kind may lack its template in Rust.
        for (const std::string &entry : folder_entries(b->folder)) EXPECT_TRUE(allowed.count(entry)) << entry;
    }
}

TEST(BuiltinFolders, ReadAndPromptShareOneLineReader) {
    // Both support texts sit under one include guard, so a program using
    // both kinds gets only the one written first: they must stay the same.
    ASSERT_EQ(c_folder().result, 0) << c_folder().message;
    const ability_type *read = provider_find_ability(&c_folder().p, "read");
    const ability_type *prompt = provider_find_ability(&c_folder().p, "prompt");
    // Has to stop the test on failure, since the next lines go through these pointers and the
    // optional texts.
    ASSERT_TRUE(read && read->support && prompt && prompt->support);
    // The guard must open the text: anything before it would be compiled twice in a program that
    // uses both kinds.
    EXPECT_EQ(read->support->rfind("#ifndef QB_SCAN_LINE\n", 0), 0u);
    EXPECT_EQ(*read->support, *prompt->support);
}

// What the template language and the placeholders accept, for one template
// of a built-in kind. Returns one line per fault; empty when the template is
// sound.
struct template_scan {
    // Both pointers are borrowed and must stay valid during the scan.
    const provider *p;
    const ability_type *t;
    bool rust;
    // Set for the template of a data kind, which follows narrower rules: returns sections alone,
    // and none of the fixed placeholders.
    bool data;
    // Filled in the order of the text; a data template's missing sections come last.
    std::vector<std::string> faults;

    void fault(const std::string &what) { faults.push_back(what); }

    const attribute_decl *attr(const std::string &name) { return find_attr(t, name); }

    void section(const std::string &tag) {
        // The leading # or ^ is cut off for the check but kept in the fault text, so an inverted
        // section obeys the same rules as a plain one. The number of words picks the branch before
        // the keyword is looked at, which refuses a {{#set}} without a name.
        std::istringstream in(tag.substr(1));
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        const std::string kw = w.empty() ? "" : w[0];
        bool ok;
        if (data) {
            ok = w.size() == 2 && kw == "returns" &&
                 std::any_of(t->returns.begin(), t->returns.end(), [&](const returns_decl &r) { return r.name == w[1]; });
        } else if (w.size() == 1) {
            // Rust has no state section, though the plain {{state}} placeholder is accepted in
            // both languages.
            ok = kw == "printed" || kw == "addressed" || (kw == "state" && !rust);
        } else if (w.size() == 2) {
            // Null here does not refuse the tag at once, because owner is followed by a kind and
            // not by an attribute. auto and buffer also ask for the right attribute kind:
            // {{#buffer value}} fails for set because value is no VarRef.
            const attribute_decl *a = attr(w[1]);
            ok = (kw == "owner" && provider_find_ability(p, w[1])) || (kw == "set" && a) ||
                 (kw == "auto" && a && a->kind == ATTR_LENGTH) || (kw == "buffer" && a && a->kind == ATTR_VAR_REF);
        } else {
            // Tags with no words or more than three end up here too; a is then null and they are
            // refused. In {{#is op lod}} for atomic, op is a Keyword attribute but lod is not
            // among its values, so the search fails.
            const attribute_decl *a = w.size() == 3 ? attr(w[1]) : nullptr;
            ok = kw == "is" && a && a->kind == ATTR_KEYWORD &&
                 std::find(a->values.begin(), a->values.end(), w[2]) != a->values.end();
        }
        if (!ok) fault("section {{" + tag + "}}");
    }

    // Placeholders the generator writes for this kind whatever its attributes.
    bool fixed(const std::string &text) {
        // The whole text is compared, modifier included: self is accepted here, but self+x goes on
        // to be looked up as an attribute.
        const std::string &k = t->name;
        if ((k == "threads" && text == "implicit_joins") || (k == "locked" && text == "guard_id") ||
            ((k == "start" || k == "join") && text == "worker_id") || (k == "start" && text == "worker_arguments") ||
            (k == "start" && text == "worker_call_args" && rust) || (k == "atomic" && text == "atomic_type" && !rust))
            return true;
        if (text == "ability" || text == "self" || text == "state") return true;
        // A kind with its own location attribute takes precedence: false sends the placeholder on
        // to the attribute and modifier checks.
        if (text == "location") return !attr("location");
        // In C a macro offers paramnames but no signature.
        if (text == "signature") return k == "function" || (k == "macro" && rust);
        if (text == "paramnames") return k == "function" || k == "macro";
        if (text == "call" || text == "context") return rust;
        if (text == "address") return t->produces.has_value();
        return false;
    }

    // The length check keeps a lone quote mark from counting as both the opening and the closing
    // one.
    static bool quoted(const std::string &m) { return m.size() >= 2 && m.front() == '"' && m.back() == '"'; }

    // 1 when the modifier is one the attribute's kind takes in this language.
    bool modifier_ok(const attribute_decl &a, const std::string &m, bool has_modifier) {
        // has_modifier is passed beside m because {{value}} and {{value+}} both give an empty m,
        // and on an Expression the second must still be refused. The helper tries the words shared
        // by both languages first, then those of the current one.
        auto one_of = [&](std::initializer_list<const char *> both, std::initializer_list<const char *> c_only,
                          std::initializer_list<const char *> rs_only) {
            for (const char *x : both)
                if (m == x) return true;
            for (const char *x : rust ? rs_only : c_only)
                if (m == x) return true;
            return false;
        };
        switch (a.kind) {
        case ATTR_STRING:
            // Settled before the general rule, because ident depends on the attribute's declares
            // text and not on the language.
            if (m == "ident") return a.declares.has_value();
            return !has_modifier || quoted(m) || one_of({"scanf"}, {}, {"scanned", "checked", "expr"});
        case ATTR_VAR_REF:
            return !has_modifier || one_of({"element", "location", "source", "capacity"}, {}, {"deref", "size", "field", "value"});
        case ATTR_EXPRESSION:
            // The language lists decide cases such as value+ctype on set, which passes in C and
            // fails in Rust.
            return !has_modifier || quoted(m) || one_of({"whole", "kind"}, {"ctype"}, {"type", "const", "field"});
        case ATTR_LENGTH:
            // The modifier is a number. all_of is true for an empty range, so an empty m is ruled
            // out first, and the unsigned char keeps isdigit within the arguments it is defined
            // for.
            return !has_modifier || (!m.empty() && std::all_of(m.begin(), m.end(), [](unsigned char ch) { return isdigit(ch) != 0; }));
        case ATTR_ABILITY_LIST:
            // A handler list must be written with +handler and an ordinary one without a modifier;
            // neither form stands in for the other.
            return a.handler ? m == "handler" : !has_modifier;
        case ATTR_EXPRESSION_LIST:
            // span and pairs depend on how the attribute was declared, with edges or with columns;
            // codes has no such condition.
            if (m == "span") return a.edges_of_first.has_value();
            if (m == "pairs") return a.columns_of.has_value();
            return !has_modifier || m == "codes";
        case ATTR_NAME_LIST:
            return !has_modifier || one_of({"names", "count", "map"}, {}, {});
        case ATTR_COMPONENT_LIST:
            // There is no plain form: without a modifier m is empty and matches none of the three.
            return one_of({"has", "any", "clear"}, {}, {});
        case ATTR_ABILITY_REF_LIST:
            return true;
        case ATTR_PARAM_LIST:
            // Outside function a ParamList placeholder is refused even without a modifier.
            return !has_modifier && t->name == "function";
        default:
            return !has_modifier;
        }
    }

    static bool alone_on_line(const attribute_decl &a, const std::string &m) {
        // A handler list may share its line with other text, and so may a String unless it is
        // written as scanned or checked.
        switch (a.kind) {
        case ATTR_ABILITY_LIST:
            return !a.handler;
        case ATTR_CASE_LIST:
        case ATTR_PARAM_LIST:
        case ATTR_FIELD_LIST:
        case ATTR_COMPONENT_VALUES:
        case ATTR_BIND_LIST:
        case ATTR_SIGNATURE_LIST:
            return true;
        case ATTR_STRING:
            return m == "scanned" || m == "checked";
        default:
            return false;
        }
    }

    void placeholder(const std::string &text, const std::string &line_before) {
        // Fixed names come first, because one such as self would otherwise be looked up as an
        // attribute and reported as unknown.
        if (!data && fixed(text)) return;
        // Split at the first plus, so a quoted modifier may hold one itself: message+"a+b" gives
        // the name message and the modifier "a+b".
        size_t plus = text.find('+');
        std::string name = text.substr(0, plus);
        std::string m = plus == std::string::npos ? "" : text.substr(plus + 1);
        const attribute_decl *a = attr(name);
        // Each check returns with its fault, so a placeholder reports at most one and the later
        // checks can rely on a being set.
        if (!a) return fault("{{" + text + "}} names no attribute of " + t->name);
        if (!modifier_ok(*a, m, plus != std::string::npos)) return fault("{{" + text + "}} is not written for its kind");
        // Spaces alone may come before it; a tab counts as text. In `if (x) { {{then}} }` the text
        // before the tag is `if (x) { `, so the fault is raised.
        if (alone_on_line(*a, m) && line_before.find_first_not_of(' ') != std::string::npos)
            fault("{{" + text + "}} must stand alone on its line");
    }

    void scan(const std::string &text) {
        // Ends the scan before any tag is cut out: {{{message}} would otherwise give the tag
        // {message and a misleading fault.
        if (text.find("{{{") != std::string::npos) return fault("three opening braces");
        for (size_t at = text.find("{{"); at != std::string::npos; at = text.find("{{", at)) {
            size_t end = text.find("}}", at + 2);
            if (end == std::string::npos) return fault("unclosed {{");
            std::string tag = text.substr(at + 2, end - at - 2);
            size_t line_start = text.rfind('\n', at);
            // The first line has no newline before it and starts at 0.
            line_start = line_start == std::string::npos ? 0 : line_start + 1;
            // Tested first so that {{}} gets its own fault instead of being reported as an
            // attribute without a name.
            if (tag.empty()) {
                fault("empty placeholder");
            } else if (tag[0] == '#' || tag[0] == '^') {
                section(tag);
            } else if (tag[0] != '/') {
                placeholder(tag, text.substr(line_start, at - line_start));
            }
            // Goes on behind the closing braces, so the inside of a tag is not searched again.
            at = end + 2;
        }
        if (data) {
            for (const returns_decl &r : t->returns) {
                // Finds the returns entry that a template leaves out, which the loop above cannot
                // see because there is no tag to look at. The opening tag is searched as exact
                // text with one space, and the closing tag must come after it.
                size_t open = text.find("{{#returns " + r.name + "}}");
                if (open == std::string::npos || text.find("{{/returns}}", open) == std::string::npos)
                    fault("no section for returns " + r.name);
            }
        }
    }
};

std::vector<std::string> scan_template(const provider &p, const ability_type &t, bool rust, bool data,
                                       const std::string &text) {
    template_scan s{&p, &t, rust, data, {}};
    s.scan(text);
    return s.faults;
}

TEST(BuiltinFolders, TemplatesUseOnlyWhatTheirKindOffers) {
    for (const builtin *b : {&c_folder(), &rust_folder()}) {
        SCOPED_TRACE(b->name);
        ASSERT_EQ(b->result, 0) << b->message;
        bool rust = b->ext == "rs";
        // Kinds without a template are skipped, so a loop that skipped them all would pass
        // unnoticed. The count has to reach 40 in C, the length of kinds.
        int scanned = 0;
        for (const ability_type &t : b->p.abilities) {
            if (!t.main_template) continue;
            // Compared with an empty list, not merely tested for emptiness, so that a failure
            // prints the faults themselves.
            EXPECT_EQ(scan_template(b->p, t, rust, false, *t.main_template), std::vector<std::string>{}) << t.name;
            scanned++;
        }
        for (const ability_type &t : b->p.data_kinds)
            EXPECT_EQ(scan_template(b->p, t, rust, true, *t.main_template), std::vector<std::string>{}) << t.name;
        // Every C kind has its template; the Rust ones that hold a scan do.
        EXPECT_GE(scanned, rust ? 2 : 40);
    }
}

TEST(BuiltinFolders, ScanCatchesWhatGenerationWouldRefuse) {
    const provider &c = c_folder().p;
    const provider &rs = rust_folder().p;
    // Taking the references above is fine even after a failed read, since the object exists either
    // way; looking up kinds in them needs a good one.
    ASSERT_EQ(c_folder().result, 0);
    ASSERT_EQ(rust_folder().result, 0);
    struct scan_case {
        const provider *p;
        const char *kind;
        bool rust;
        const char *text;
        const char *fault;  // null: sound
    };
    // The list of faults is compared as a whole, so a text must cause exactly the one given or
    // none. Some rows form pairs: {{signature}} passes for function and fails for a C macro, and
    // {{value+ctype}} passes in C and fails in Rust.
    const scan_case cases[] = {
        {&c, "print", false, "printf({{message+\"\\n\"}});\n", nullptr},
        {&c, "print", false, "printf({{mesage}});\n", "{{mesage}} names no attribute of print"},
        {&c, "set", false, "{{#set valu}}x{{/set}}", "section {{#set valu}}"},
        {&c, "set", false, "{{#buffer value}}x{{/buffer}}", "section {{#buffer value}}"},
        {&c, "atomic", false, "{{#is op lod}}x{{/is}}", "section {{#is op lod}}"},
        {&c, "set", false, "{{value+ctype}}", nullptr},
        {&rs, "set", true, "{{value+ctype}}", "{{value+ctype}} is not written for its kind"},
        {&rs, "prompt", true, "{{#state}}x{{/state}}", "section {{#state}}"},
        {&c, "if", false, "if (x) { {{then}} }", "{{then}} must stand alone on its line"},
        {&c, "function", false, "{{signature}}", nullptr},
        {&c, "macro", false, "{{signature}}", "{{signature}} names no attribute of macro"},
        {&c, "start", false, "{{worker_call_args}}", "{{worker_call_args}} names no attribute of start"},
        {&c, "loop", false, "{{guard_id}}", "{{guard_id}} names no attribute of loop"},
        {&c, "print", false, "{{{message}}", "three opening braces"},
        {&c, "print", false, "{{message", "unclosed {{"},
    };
    for (const scan_case &k : cases) {
        const ability_type *t = provider_find_ability(k.p, k.kind);
        ASSERT_NE(t, nullptr) << k.kind;
        std::vector<std::string> faults = scan_template(*k.p, *t, k.rust, false, k.text);
        EXPECT_EQ(faults, k.fault ? std::vector<std::string>{k.fault} : std::vector<std::string>{}) << k.text;
    }
    const ability_type &value = c.data_kinds[0];
    // One wrong name gives two faults, in the order they are found: now is no returns entry of
    // value, and afterwards no section for current turns up. {{of}} itself passes as an attribute.
    EXPECT_EQ(scan_template(c, value, false, true, "{{#returns now}}{{of}}{{/returns}}"),
              (std::vector<std::string>{"section {{#returns now}}", "no section for returns current"}));
}

}  // namespace
