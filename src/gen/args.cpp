// The command-line parser of a generated C program: options (--NAME VALUE,
// --FLAG), positional parameters in position order and a rest list. Bad
// arguments print the reason and the usage line and exit with status 2.
#include "gen/args.h"

#include <algorithm>
#include <vector>

#include "project/context.h"

// Names are looked up by the numeric type code, so the array must stay in the order of the
// type_code values. A negative code, or one past the last entry, gives an empty string instead of
// reading outside the array.
static const char *type_name(type_code code) {
    static const char *const names[] = {"String", "Char",  "Int",    "Bool",   "Float",     "Pointer", "Array",
                                        "File",   "Enum",  "Struct", "Handle", "Interface", "Bytes",   "Block"};
    return code >= 0 && code < (int)(sizeof names / sizeof names[0]) ? names[code] : "";
}

// A name inside a C string literal; in a printf format, '%' doubled.
static std::string c_text(const std::string &name, bool format) {
    // The doubling comes before the escaping and applies only to names that land in the printf
    // format of qb_usage: a parameter called a%b is written there as a%%b and printed as a%b.
    // Names passed as an argument for %s keep their single percent sign.
    strbuf sb;
    for (unsigned char c : name) {
        if (format && c == '%') strbuf_append_char(&sb, '%');
        strbuf_append_c_escaped(&sb, c, '"');
    }
    return sb.str();
}

// strtol skips leading white space and reads an empty text as 0, so the emitted code refuses both
// before calling it. It clears errno first because strtol sets it only on failure. "12x" is
// refused because qb_end stops at the x, and 99999999999999999999 because of ERANGE.
static const char qb_int_text[] =
    "\nstatic long qb_int(const char *qb_name, const char *qb_text_) {\n"
    "    char *qb_end = NULL;\n"
    "    long qb_value = 0;\n"
    "    int qb_bad = qb_text_[0] == '\\0' || strchr(\" \\t\\n\\r\\v\\f\", qb_text_[0]) != NULL;\n"
    "    if (!qb_bad) {\n"
    "        errno = 0;\n"
    "        qb_value = strtol(qb_text_, &qb_end, 10);\n"
    "        qb_bad = *qb_end != '\\0' || errno == ERANGE;\n"
    "    }\n"
    "    if (qb_bad) {\n"
    "        fprintf(stderr, \"%s: expected Int, got '%s'\\n\", qb_name, qb_text_);\n"
    "        exit(2);\n"
    "    }\n"
    "    return qb_value;\n"
    "}\n";

// strtof takes more than the parser wants: hexadecimal is kept out by the search for x or X, and
// inf, nan and overflowing values such as 1e999 by isfinite. Nothing tests for underflow, so a
// tiny number is accepted.
static const char qb_float_text[] =
    "\nstatic float qb_float(const char *qb_name, const char *qb_text_) {\n"
    "    char *qb_end = NULL;\n"
    "    float qb_value = 0;\n"
    "    int qb_bad = qb_text_[0] == '\\0' || strchr(\" \\t\\n\\r\\v\\f\", qb_text_[0]) != NULL || strpbrk(qb_text_, \"xX\") != NULL;\n"
    "    if (!qb_bad) {\n"
    "        qb_value = strtof(qb_text_, &qb_end);\n"
    "        qb_bad = *qb_end != '\\0' || !isfinite(qb_value);\n"
    "    }\n"
    "    if (qb_bad) {\n"
    "        fprintf(stderr, \"%s: expected Float, got '%s'\\n\", qb_name, qb_text_);\n"
    "        exit(2);\n"
    "    }\n"
    "    return qb_value;\n"
    "}\n";

// strlen counts bytes, so an empty argument, "ab" and a single character of several UTF-8 bytes
// are all refused.
static const char qb_char_text[] =
    "\nstatic char qb_char(const char *qb_name, const char *qb_text_) {\n"
    "    if (strlen(qb_text_) != 1) {\n"
    "        fprintf(stderr, \"%s: expected one character, got '%s'\\n\", qb_name, qb_text_);\n"
    "        exit(2);\n"
    "    }\n"
    "    return qb_text_[0];\n"
    "}\n";

// "ACCESS = qb_int("NAME", argv[i]);" and its kin.
static std::string conversion(const value_decl &p) {
    // The emitted statement reads qb_argv[qb_i], so an option must have stepped qb_i on to its
    // value first. The default case stores the pointer itself, which is enough because argv lives
    // as long as the program.
    const char *access = p.c_name.c_str();
    std::string name = c_text(p.name, false);
    switch (p.code) {
    case TYPE_CHAR:
        return strprintf("%s = qb_char(\"%s\", qb_argv[qb_i]);", access, name.c_str());
    case TYPE_FLOAT:
        return strprintf("%s = qb_float(\"%s\", qb_argv[qb_i]);", access, name.c_str());
    case TYPE_INT:
        return strprintf("%s = qb_int(\"%s\", qb_argv[qb_i]);", access, name.c_str());
    default:
        return strprintf("%s = qb_argv[qb_i];", access);
    }
}

// Emits qb_usage, then the conversion helpers, then qb_args, since C needs each defined before its
// use. A helper is written only when some parameter has its type, which keeps unused static
// functions out of the generated program.
void gen_c_args(strbuf *out, project_context *ctx) {
    std::vector<const value_decl *> options, positionals;
    for (const value_decl &v : ctx->values) {
        if (!v.is_parameter) continue;
        (v.position == 0 ? options : positionals).push_back(&v);
    }
    // Position order; several at one position keep declaration order.
    std::stable_sort(positionals.begin(), positionals.end(),
                     [](const value_decl *a, const value_decl *b) { return a->position < b->position; });
    // The slots of uses stand for qb_int, qb_float and qb_char, in that order.
    bool has_rest = false, uses[3] = {false, false, false};
    int required = 0;
    for (const value_decl &v : ctx->values) {
        if (!v.is_parameter) continue;
        uses[0] = uses[0] || v.code == TYPE_INT;
        uses[1] = uses[1] || v.code == TYPE_FLOAT;
        uses[2] = uses[2] || v.code == TYPE_CHAR;
    }
    for (const value_decl *p : positionals) {
        has_rest = has_rest || p->rest;
        // Only positionals without a default and outside the rest list must be given. The count
        // becomes the limit in the closing qb_pos test of qb_args.
        if (!p->rest && !p->value) required++;
    }

    strbuf_append_str(out, "\nstatic void qb_usage(const char *qb_prog) {\n    fprintf(stderr, \"usage: %s");
    // Positionals come before options in the usage line, whatever the order of declaration.
    // Brackets mark what may be left out: a rest list or a parameter with a default. The others
    // stand in angle brackets.
    for (const value_decl *p : positionals) {
        std::string name = c_text(p->name, true);
        strbuf_appendf(out, p->rest ? " [%s...]" : p->value ? " [%s]" : " <%s>", name.c_str());
    }
    for (const value_decl *p : options) {
        std::string name = c_text(p->name, true);
        if (p->code == TYPE_BOOL)
            strbuf_appendf(out, " [--%s]", name.c_str());
        else
            strbuf_appendf(out, " [--%s %s]", name.c_str(), type_name(p->code));
    }
    strbuf_append_str(out, "\\n\", qb_prog);\n    exit(2);\n}\n");
    if (uses[0]) strbuf_append_str(out, qb_int_text);
    if (uses[1]) strbuf_append_str(out, qb_float_text);
    if (uses[2]) strbuf_append_str(out, qb_char_text);

    // All arguments, the program name included, are checked for UTF-8 before the first one is
    // interpreted. qb_utf8_valid is not emitted here, so it has to be declared ahead of this text.
    strbuf_append_str(out,
                      "\nstatic void qb_args(int qb_argc, char *qb_argv[]) {\n"
                      "    for (int qb_i = 0; qb_i < qb_argc; qb_i++) {\n"
                      "        if (!qb_utf8_valid((const unsigned char *)qb_argv[qb_i], strlen(qb_argv[qb_i]))) {\n"
                      "            fprintf(stderr, \"invalid UTF-8 argument\\n\");\n"
                      "            exit(2);\n"
                      "        }\n"
                      "    }\n"
                      "    int qb_pos = 0;\n"
                      "    for (int qb_i = 1; qb_i < qb_argc; qb_i++) {\n");
    // Option tests come before the positional switch, and each ends in continue, so neither an
    // option nor its value moves qb_pos.
    for (const value_decl *p : options) {
        std::string name = c_text(p->name, false);
        if (p->code == TYPE_BOOL) {
            strbuf_appendf(out, "        if (strcmp(qb_argv[qb_i], \"--%s\") == 0) { %s = true; continue; }\n", name.c_str(),
                           p->c_name.c_str());
            continue;
        }
        // The increment moves to the value and also catches an option that ends the command line.
        // The value is taken whatever it looks like, so --x -1e3 reads a negative number.
        strbuf_appendf(out,
                       "        if (strcmp(qb_argv[qb_i], \"--%s\") == 0) {\n"
                       "            if (++qb_i == qb_argc) qb_usage(qb_argv[0]);\n"
                       "            %s\n"
                       "            continue;\n"
                       "        }\n",
                       name.c_str(), conversion(*p).c_str());
    }
    // Whatever still begins with two dashes matched no option. A single dash passes on, so -5 can
    // be a positional value.
    strbuf_append_str(out,
                      "        if (qb_argv[qb_i][0] == '-' && qb_argv[qb_i][1] == '-') {\n"
                      "            fprintf(stderr, \"unknown option %s\\n\", qb_argv[qb_i]);\n"
                      "            qb_usage(qb_argv[0]);\n"
                      "        }\n"
                      "        switch (qb_pos++) {\n");
    // Positions count from 1 and qb_pos from 0, hence the minus one. The rest list points straight
    // into argv and ends the loop by setting qb_i to qb_argc: for --verbose a b --c it starts at
    // index 3 of 5, so its count is 2 and --c belongs to it.
    for (const value_decl *p : positionals) {
        if (p->rest)
            strbuf_appendf(out,
                           "        default: %s = (const char **)&qb_argv[qb_i]; %s_count = qb_argc - qb_i; qb_i = qb_argc; break;\n",
                           p->c_name.c_str(), p->c_name.c_str());
        else
            strbuf_appendf(out, "        case %ld: %s break;\n", (long)(p->position - 1), conversion(*p).c_str());
    }
    // The switch may have only one default label: the rest list uses it when there is one, and
    // otherwise it refuses surplus arguments.
    if (!has_rest)
        strbuf_append_str(out, "        default: fprintf(stderr, \"unexpected argument '%s'\\n\", qb_argv[qb_i]); "
                               "qb_usage(qb_argv[0]); break;\n");
    // An empty argument vector (Linux hands it over as one empty name) has
    // no program name to show.
    strbuf_appendf(out,
                   "        }\n    }\n    if (qb_pos < %d) qb_usage(qb_argc > 0 && qb_argv[0][0] != '\\0' ? qb_argv[0] : \"app\");\n}\n",
                   required);
}
