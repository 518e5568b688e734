/*
 * Runs whole small configurations through the checker and reads back either the error text or the
 * finished value_decl records in the context. It covers type names left open by the loader, names
 * declared twice, and the C names given in the root and in a module instance. Providers built by
 * hand or copied from the tally fixture supply names that clash on purpose.
 */
#include "check/declared_values.h"

#include "check/test_check.h"

namespace {

// The provider offers one handle and nothing else, so two of them with the same handle name can
// compete in a test.
provider handle_provider(const char *source, const char *handle, const char *type_text, int borrowed) {
    provider p;
    p.source = source;
    p.lang = "C";
    provider_handle h;
    h.name = handle;
    h.type_text = type_text;
    h.borrowed = borrowed;
    p.handles.push_back(h);
    return p;
}

// The result points into ctx.values, so it holds only while that vector is unchanged; it is null
// for an unknown name.
const value_decl *find_value(const project_context &ctx, const char *name) {
    for (const value_decl &v : ctx.values)
        if (v.name == name) return &v;
    return nullptr;
}

}  // namespace

TEST_F(CheckTest, PendingTypeNamesBecomeHandlesOrEnums) {
    // Both providers declare View, with different C types. The first in the provider list must
    // win, so w is expected to get struct view *.
    provider first = handle_provider("Test/a", "View", "struct view *", 0);
    provider second = handle_provider("Test/b", "View", "struct other_view *", 0);
    ASSERT_EQ(check({{"main.qb", "ability \"value\" \"c\" { type = Counter }\n"
                                 "ability \"value\" \"w\" { type = View }\n"
                                 "variable \"d\" { type = Direction }\n"}},
                    {tally(), &first, &second, core()}),
              0)
        << errors();
    const value_decl *c = find_value(ctx, "c");
    EXPECT_EQ(c->code, TYPE_HANDLE);
    EXPECT_EQ(c->handle_type, "struct tally_counter *");
    EXPECT_EQ(find_value(ctx, "w")->handle_type, "struct view *");
    // No handle is called Direction, so the code changes from TYPE_HANDLE to TYPE_ENUM and index
    // counts into ctx.enums.
    const value_decl *d = find_value(ctx, "d");
    EXPECT_EQ(d->code, TYPE_ENUM);
    EXPECT_EQ(ctx.enums[(size_t)d->index].name, "Direction");
}

// View borrows, yet only the value ability gets the message about borrowing; the variable gets the
// one about handle types, the same as for Counter. The word in brackets is the suggestion, which
// may be a built-in type, an enum or a handle.
TEST_F(CheckTest, PendingTypeNameErrors) {
    provider borrowed = handle_provider("Test/view", "View", "const struct view *", 1);
    struct row {
        const char *decl;
        const char *error;
    } rows[] = {
        {"ability \"value\" \"v\" { type = View }",
         "main.qb 1:1 View borrows from another value, so no value can hold it; use it inside the callback or chain "
         "that gives it\n"},
        {"variable \"v\" { type = Counter }",
         "main.qb 1:1 variables of handle type Counter are removed; refer to the widget as ability.<kind>.<name>\n"},
        {"variable \"v\" { type = View }",
         "main.qb 1:1 variables of handle type View are removed; refer to the widget as ability.<kind>.<name>\n"},
        {"variable \"v\" { type = Flaot }", "main.qb 1:1 unknown type \"Flaot\" [Float]\n"},
        {"variable \"v\" { type = Directon }", "main.qb 1:1 unknown type \"Directon\" [Direction]\n"},
        {"variable \"v\" { type = Countr }", "main.qb 1:1 unknown type \"Countr\" [Counter]\n"},
        {"variable \"v\" { type = Blok }", "main.qb 1:1 unknown type \"Blok\" [Bool]\n"},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check({{"main.qb", std::string(r.decl) + "\n"}}, {tally(), &borrowed}), 1) << r.decl;
        EXPECT_EQ(errors(), r.error) << r.decl;
    }
}

TEST_F(CheckTest, NamesDeclaredTwice) {
    struct row {
        std::map<std::string, std::string> files;
        const char *error;
    } rows[] = {
        // Defines are read at once, other values after every file.
        {{{"a.qb", "variable \"limit\" { type = Int }\n"}, {"z.qb", "ability \"define\" \"limit\" { value = 1 }\n"}},
         "a.qb 1:1 \"limit\" is already declared as a constant on z.qb line 1\n"},
        {{{"main.qb", "parameter \"n\" {\n  type = Int\n  default = 1\n}\nvariable \"n\" { type = Int }\n"}},
         "main.qb 5:1 \"n\" is already declared as a parameter on main.qb line 1\n"},
        {{{"main.qb", "ability \"value\" \"n\" { type = Int }\nvariable \"n\" { type = Int }\n"}},
         "main.qb 2:1 \"n\" is already declared as a value on main.qb line 1\n"},
        {{{"main.qb", "variable \"n\" { type = Int }\nvariable \"n\" { type = Float }\n"}},
         "main.qb 2:1 \"n\" is already declared as a variable on main.qb line 1\n"},
        {{{"a.qb", "ability \"counter\" \"c\" {\n}\n"}, {"b.qb", "ability \"bump\" \"c\" {\n}\nability \"counter\" \"c\" {\n}\n"}},
         "b.qb 3:1 ability.counter.c is already declared on a.qb line 1\n"},
        {{{"main.qb", "module \"m\" { source = \"./m\" }\nmodule \"m\" { source = \"./m\" }\n"},
          {"m/main.qb", "variable \"x\" { type = Int }\n"}},
         "main.qb 2:1 module \"m\" is already declared on main.qb line 1\n"},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check(r.files, {tally()}), 1) << r.error;
        EXPECT_EQ(errors(), r.error);
    }
}

TEST_F(CheckTest, CNamesInTheRootAndInAnInstance) {
    // The module block yields one instance with a context of its own, whose names carry the prefix
    // x_0_ and so stay apart from those of the root.
    ASSERT_EQ(check({{"main.qb", "module \"x\" {\n  source = \"./x\"\n  count = 1\n}\nvariable \"max-size\" { type = Int }\n"
                                 "ability \"value\" \"total\" { type = Int }\nability \"define\" \"LIMIT\" { value = 2 }\n"},
                     {"x/main.qb", "variable \"count\" { type = Int }\nability \"value\" \"count-2\" { type = Int }\n"}},
                    {tally(), core()}),
              0)
        << errors();
    struct row {
        const project_context *in;
        // The state_field is empty except for value abilities, where c_name is the same text
        // behind qb->.
        const char *name, *c_name, *state_field;
    } rows[] = {
        {&ctx, "max-size", "qv_max_size", ""},
        {&ctx, "total", "qb->total", "total"},
        {&ctx, "LIMIT", "LIMIT", ""},
        {&ctx, "TallyLimit", "TallyLimit", ""},
        {ctx.modules[0].instances[0].get(), "count", "qv_x_0_count", ""},
        {ctx.modules[0].instances[0].get(), "count-2", "qb->x_0_count_2", "x_0_count_2"},
    };
    for (const row &r : rows) {
        const value_decl *v = find_value(*r.in, r.name);
        // A name that is not found has to end the test here, since the lines below read through
        // the pointer.
        ASSERT_NE(v, nullptr) << r.name;
        EXPECT_EQ(v->c_name, r.c_name) << r.name;
        EXPECT_EQ(v->state_field, r.state_field) << r.name;
    }
}

TEST_F(CheckTest, TwoValuesWithOneCName) {
    // A copy, so the shared fixture stays as it is for other tests. The constant keeps its
    // location, which is why the error still points into the provider.qb of tally.
    provider qv = *tally();
    qv.source = "Fixture/qv";
    // Only the first constant is kept. Its new name is just what the variable limit turns into,
    // qv_ followed by limit.
    qv.constants.resize(1);
    qv.constants[0].name = "qv_limit";
    struct row {
        const char *decls;
        std::vector<provider *> providers;
        std::string error;
    } rows[] = {
        {"variable \"max-size\" { type = Int }\nvariable \"max_size\" { type = Int }\n",
         {tally()},
         "main.qb 2:1 \"max-size\" and \"max_size\" both become the C name \"qv_max_size\"; rename one\n"},
        // A provider constant keeps its own name, which may be a generated one.
        {"variable \"limit\" { type = Int }\n",
         {&qv},
         tally()->folder + "/provider.qb 14:3 \"limit\" and \"qv_limit\" both become the C name \"qv_limit\"; rename one\n"},
    };
    for (const row &r : rows) {
        next_case();
        EXPECT_EQ(check({{"main.qb", r.decls}}, r.providers), 1) << r.decls;
        EXPECT_EQ(errors(), r.error);
    }
}
