// An ability of a C provider in a Rust program: its template runs in a C
// function of the adapter library, and main.rs copies the attribute values
// into C-shaped storage, calls it and copies the results back.
#include <cstring>
#include <string>
#include <vector>

#include "check/names.h"
#include "gen/adapter.h"
#include "gen/gen_context.h"
#include "gen/rust.h"
#include "lang/syntax.h"
#include "lang/syntax_util.h"
#include "project/context.h"
#include "provider/provider.h"

namespace {

// An index outside the table, such as the -1 of a plain Int, gives the 64-bit type. This fallback
// and the one in rust_int_type must stay the same size, because the two names describe one
// parameter seen from both languages.
const char *c_int_type(int width) {
    return width >= 0 && width < FIXED_WIDTH_COUNT ? fixed_width_types[width].c_type : "int64_t";
}

const char *rust_int_type(int width) {
    return width >= 0 && width < FIXED_WIDTH_COUNT ? fixed_width_types[width].rust_type : "i64";
}

// Text that sits inside the format string of eprintln!.
std::string rust_format_text(const std::string &text) {
    // A brace is written here and once more by the escaping call, because eprintln! reads a
    // doubled brace as one literal brace: a{b becomes a{{b.
    strbuf out;
    for (unsigned char c : text) {
        if (c == '{' || c == '}') strbuf_append_char(&out, (char)c);
        strbuf_append_rust_escaped(&out, c, '"');
    }
    return out.str();
}

// One record per declared attribute, its value written as Rust and checked;
// false after the first refusal.
bool fill_records(std::vector<cadapter_param> *records, project_context *ctx, const provider *p,
                  const ability_type *type, const ability_decl *a) {
    gen_context_record &g = gen_context;
    // Names in the attribute values are resolved from the function around the ability, both when
    // the Rust text is written and when a reference is looked up below.
    const ability_decl *scope = gen_enclosing_function(ctx, a);
    for (size_t i = 0; i < type->attrs.size(); i++) {
        const attribute_decl &decl = type->attrs[i];
        cadapter_param &r = (*records)[i];
        // The name is borrowed from the ability type, so the records must not outlive it.
        r.name = decl.name.c_str();
        const syntax_attr *set = a->body ? body_find_attr(a->body, decl.name.c_str()) : nullptr;
        const expr_node *value = set ? set->value : decl.default_value;
        // With neither a set value nor a default the record keeps its initial CADAPTER_ABSENT, and
        // no parameter, local or copy is written for it.
        if (!value) continue;
        const char *file = set ? set->file : a->file;
        source_loc loc = set ? set->loc : a->loc;

        // An error flagged before this attribute is not counted as its refusal; only a change from
        // clear to set during gen_rust_expr ends the loop.
        int error_before = g.rust_error;
        unsigned char mut = g.rust_mut_place;
        // The flag holds just for this one expression. It is restored before the error test, so
        // the early return cannot leave it changed.
        g.rust_mut_place = decl.kind == ATTR_VAR_REF;
        gen_rust_expr(&r.value, ctx, scope, value);
        g.rust_mut_place = mut;
        if (g.rust_error && !error_before) return false;

        const char *kind = a->kind.c_str(), *name = a->name.c_str();
        // A by-reference attribute takes type, width and size from the declared value it names.
        // Anything other than a reference that resolves drops to the refusal at the end of the
        // loop body.
        if (decl.kind == ATTR_VAR_REF && value->kind == EXPR_REF) {
            if (const value_decl *v = scope_lookup(ctx, scope, value->ref_name)) {
                if (cadapter_check_attribute(&r, 1, v->code, v->index, v->size, nullptr, file, loc, kind, name))
                    return false;
                continue;
            }
        } else if (decl.kind == ATTR_EXPRESSION) {
            // A width fixed by the attribute's declaration wins over the width of the expression's
            // own type.
            int width = decl.of_width >= 0 ? decl.of_width : value->type.index;
            if (cadapter_check_attribute(&r, 0, value->type.code, width, 0, nullptr, file, loc, kind, name))
                return false;
            continue;
        }
        if (!cadapter_plain_name(r.name, 0))
            diag_error(a->file, a->loc, nullptr,
                       "C adapter cannot use attribute name \"%s\" of %s %s: it is not a plain identifier", r.name,
                       p->source.c_str(), type->name.c_str());
        else
            diag_error(a->file, a->loc, nullptr, "C adapter cannot pass %s attribute \"%s\" of %s %s yet",
                       attribute_kind_names[decl.kind], r.name, p->source.c_str(), type->name.c_str());
        return false;
    }
    return true;
}

// One piece per present record, separated by ", "; false when none.
template <typename Piece> bool append_pieces(strbuf *out, const std::vector<cadapter_param> &records, Piece piece) {
    // The result tells the C writer whether the parameter list stayed empty. The Rust declaration
    // and the call ignore it, since empty parentheses are right there.
    bool any = false;
    for (const cadapter_param &r : records) {
        if (r.kind == CADAPTER_ABSENT) continue;
        if (any) strbuf_append_str(out, ", ");
        any = true;
        piece(r, r.name);
    }
    return any;
}

// The C function qb_adapter_N around the expanded template.
void write_c_function(strbuf *c, int n, const std::vector<cadapter_param> &records, const strbuf &body) {
    // Keeps one typedef per capacity within this function: capacities 16, 16 and 32 write two. The
    // #ifndef around each does the same across functions that share one C source.
    std::vector<int64_t> typed;
    for (const cadapter_param &r : records) {
        if (r.kind != CADAPTER_BYTES) continue;
        bool seen = false;
        for (int64_t cap : typed) seen = seen || cap == r.capacity;
        if (seen) continue;
        typed.push_back(r.capacity);
        long cap = (long)r.capacity;
        // The array has one byte more than the capacity: capacity 16 gives qb_bytes_16 with
        // data[17]. The local starts zeroed and 16 bytes are copied in, so the last byte is 0 when
        // the template starts.
        strbuf_appendf(c,
                       "#ifndef QB_BYTES_%ld\n#define QB_BYTES_%ld\ntypedef struct { size_t length; unsigned char "
                       "data[%ld]; } qb_bytes_%ld;\n#endif\n",
                       cap, cap, cap + 1, cap);
    }
    strbuf_appendf(c, "void qb_adapter_%d(", n);
    bool any = append_pieces(c, records, [c](const cadapter_param &r, const char *x) {
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(c, "unsigned char *qb_%s_d, size_t *qb_%s_n", x, x);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(c, "char *qb_%s_d, size_t qb_%s_cap", x, x);
        else
            strbuf_appendf(c, r.kind == CADAPTER_BY_ADDRESS ? "%s *qb_%s_p" : "%s qb_%s", c_int_type(r.width), x);
    });
    // Before C23 an empty list in C leaves the parameters unspecified, so a function without any
    // gets void.
    strbuf_appendf(c, "%s) {\n", any ? "" : "void");
    // Each buffer or address is copied into a local called qb_NAME, the name the expanded template
    // uses. An Int by value needs no copy, as its parameter already has that name. The Bytes copy
    // reads the full capacity whatever the length, so the caller must have padded its buffer.
    for (const cadapter_param &r : records) {
        const char *x = r.name;
        long cap = (long)r.capacity;
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(c,
                           "    qb_bytes_%ld qb_%s = {0}; if (*qb_%s_n > %ld) abort(); qb_%s.length = *qb_%s_n; "
                           "memcpy(qb_%s.data, qb_%s_d, %ld); /* Rust padded the Vec to capacity */\n",
                           cap, x, x, cap, x, x, x, x, cap);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(c,
                           "    if (qb_%s_cap < %ld + 1) abort();\n    char qb_%s[%ld + 1]; memcpy(qb_%s, qb_%s_d, "
                           "%ld + 1); qb_%s[%ld] = 0;\n",
                           x, cap, x, cap, x, x, cap, x, cap);
        else if (r.kind == CADAPTER_BY_ADDRESS)
            strbuf_appendf(c, "    %s qb_%s = *qb_%s_p;\n", c_int_type(r.width), x, x);
    }
    // The template has to run through to its end: a return statement inside it would skip the
    // copies back that follow.
    strbuf_append_str(c, "    ");
    strbuf_append(c, body.data, body.len);
    strbuf_append_char(c, '\n');
    // Bytes copy back only the length the template left, after checking it against the capacity,
    // and report that length through the pointer. Strings copy the whole buffer with its
    // terminator. By-value attributes send nothing back.
    for (const cadapter_param &r : records) {
        const char *x = r.name;
        long cap = (long)r.capacity;
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(c,
                           "    if (qb_%s.length > %ld) abort(); memcpy(qb_%s_d, qb_%s.data, qb_%s.length); "
                           "*qb_%s_n = qb_%s.length;\n",
                           x, cap, x, x, x, x, x);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(c, "    memcpy(qb_%s_d, qb_%s, %ld + 1);\n", x, x, cap);
        else if (r.kind == CADAPTER_BY_ADDRESS)
            strbuf_appendf(c, "    *qb_%s_p = qb_%s;\n", x, x);
    }
    strbuf_append_str(c, "}\n");
}

// Its line in the extern "C" block.
void write_declaration(strbuf *rs, int n, const std::vector<cadapter_param> &records) {
    // Order and types must match the parameters from write_c_function pair by pair, for example
    // size_t * with *mut usize. The Rust compiler cannot see the C side, so a mismatch would still
    // build.
    strbuf_appendf(rs, "    fn qb_adapter_%d(", n);
    append_pieces(rs, records, [rs](const cadapter_param &r, const char *x) {
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(rs, "qb_%s_d: *mut u8, qb_%s_n: *mut usize", x, x);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(rs, "qb_%s_d: *mut std::os::raw::c_char, qb_%s_cap: usize", x, x);
        else
            strbuf_appendf(rs, r.kind == CADAPTER_BY_ADDRESS ? "qb_%s_p: *mut %s" : "qb_%s: %s", x,
                           rust_int_type(r.width));
    });
    strbuf_append_str(rs, ");\n");
}

// The block at the ability's place in main.rs.
void write_call_site(strbuf *out, int n, const std::vector<cadapter_param> &records, const std::string &ref) {
    std::string shown = rust_format_text(ref);
    const char *who = shown.c_str();
    // The surrounding block ends the qb_ locals with this call, so call sites that use the same
    // attribute names stay apart.
    strbuf_append_str(out, "{\n");
    // Lengths and values are all read in this first pass, before any Vec is padded. The text of a
    // value is pasted at each use, so a Bytes expression is evaluated several times.
    for (const cadapter_param &r : records) {
        const char *x = r.name, *v = r.value.c_str();
        long cap = (long)r.capacity;
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(out, "    let mut qb_n_%s: usize = %s.len();\n", x, v);
        else if (r.kind == CADAPTER_STRING)
            // A longer text stops the program instead of losing its tail.
            strbuf_appendf(out,
                           "    let mut qb_s_%s = [0u8; %ld];\n    { let b = %s.as_bytes(); if b.len() > %ld { "
                           "eprintln!(\"%s: text of {} bytes does not fit a String of size %ld\", b.len()); "
                           "std::process::exit(1); } let k = b.len().min(%ld); "
                           "qb_s_%s[..k].copy_from_slice(&b[..k]); }\n",
                           x, cap + 1, v, cap, who, cap, cap, x);
        else if (r.kind == CADAPTER_BY_ADDRESS)
            strbuf_appendf(out, "    let mut qb_v_%s: %s = %s;\n", x, rust_int_type(r.width), v);
        else if (r.kind == CADAPTER_BY_VALUE)
            strbuf_appendf(out, "    let qb_a_%s: %s = %s;\n", x, rust_int_type(r.width), v);
    }
    // Padding waits until the values above are read, so that none of them sees the padded length.
    // With 3 bytes and a capacity of 16, the saved length is 3 and the Vec grows to 16. A longer
    // Vec is cut here, but its saved length makes the C function abort.
    for (const cadapter_param &r : records)
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(out, "    %s.resize(%ld, 0);\n", r.value.c_str(), (long)r.capacity);
    strbuf_appendf(out, "    unsafe { qb_adapter_%d(", n);
    // The String length passed counts the terminator: size 8 passes 9, which is the least the C
    // function accepts.
    append_pieces(out, records, [out](const cadapter_param &r, const char *x) {
        if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(out, "%s.as_mut_ptr(), &mut qb_n_%s", r.value.c_str(), x);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(out, "qb_s_%s.as_mut_ptr() as *mut std::os::raw::c_char, %ld", x, (long)r.capacity + 1);
        else
            strbuf_appendf(out, r.kind == CADAPTER_BY_ADDRESS ? "&mut qb_v_%s" : "qb_a_%s", x);
    });
    strbuf_append_str(out, "); }\n");
    // Results are assigned to the same Rust text the values came from, so it must be something
    // Rust can assign to. A String ends at its first zero byte, or at its size if there is none,
    // and a cut inside a UTF-8 character stops the program. Bytes lose their padding: 16 bytes
    // with a returned length of 5 shrink to 5.
    for (const cadapter_param &r : records) {
        const char *x = r.name, *v = r.value.c_str();
        long cap = (long)r.capacity;
        if (r.kind == CADAPTER_BY_ADDRESS)
            strbuf_appendf(out, "    %s = qb_v_%s;\n", v, x);
        else if (r.kind == CADAPTER_STRING)
            strbuf_appendf(out,
                           "    let qb_e_%s = qb_s_%s.iter().position(|&c| c == 0).unwrap_or(%ld);\n    %s = "
                           "std::str::from_utf8(&qb_s_%s[..qb_e_%s]).unwrap_or_else(|_| { eprintln!(\"%s: invalid "
                           "UTF-8 text or capacity splits a code point failed\"); std::process::exit(1) "
                           "}).to_owned();\n",
                           x, x, cap, v, x, x, who);
        else if (r.kind == CADAPTER_BYTES)
            strbuf_appendf(out,
                           "    if qb_n_%s > %ld { eprintln!(\"%s: C adapter returned {} bytes for a capacity of "
                           "%ld\", qb_n_%s); std::process::exit(1); }\n    %s.truncate(qb_n_%s);\n",
                           x, cap, who, cap, x, v, x);
    }
    strbuf_append_str(out, "}\n");
}

// Compares addresses, not contents, and keeps the order of first use.
template <typename T> void add_once(std::vector<const T *> *list, const T *item) {
    for (const T *known : *list)
        if (known == item) return;
    list->push_back(item);
}

}  // namespace

int gen_adapter_ability(strbuf *out, project_context *ctx, const provider *p, const ability_type *type,
                        const ability_decl *a) {
    gen_context_record &g = gen_context;
    const char *source = p->source.c_str(), *type_name = type->name.c_str();
    // When a type has both, only the top placement is named in the message.
    const char *refused = type->top ? "placement = \"top\"" : type->item_template ? "item templates" : nullptr;
    if (refused) {
        diag_error(a->file, a->loc, nullptr, "C adapter does not support %s of %s %s yet", refused, source, type_name);
        return 1;
    }
    if (!type->main_template) {
        diag_error(a->file, a->loc, nullptr, "provider %s has no C template for ability \"%s\" yet", source,
                   type_name);
        return 1;
    }
    std::string ref = "ability." + a->kind + "." + a->name;

    std::vector<cadapter_param> records(type->attrs.size());
    if (!fill_records(&records, ctx, p, type, a)) return 1;
    // Two Bytes attributes with the same Rust text would share one Vec. The C function would work
    // on two separate copies and write both back to the same memory, the later over the earlier.
    // Only equal text is caught, and the pair is refused.
    for (size_t i = 0; i < records.size(); i++)
        for (size_t j = 0; j < i && records[i].kind == CADAPTER_BYTES; j++)
            if (records[j].kind == CADAPTER_BYTES && records[j].value.str() == records[i].value.str()) {
                diag_error_noloc("%s: C adapter cannot pass %s to both \"%s\" and \"%s\" of %s %s yet", ref.c_str(),
                                 records[i].value.c_str(), records[j].name, records[i].name, source, type_name);
                return 1;
            }
    strbuf body;
    if (cadapter_expand_template(&body, type->main_template->c_str(), records.data(), (int)records.size(),
                                 ref.c_str()))
        return 1;

    // The number is taken after the last check, so a refused ability uses none up. It ties
    // together the C function, its declaration and the call site, which must all get the same one.
    int n = g.adapter_count++;
    write_c_function(&g.adapter_bodies, n, records, body);
    add_once(&g.adapter_providers, p);
    add_once(&g.adapter_support, type);
    write_declaration(&g.adapter_externs, n, records);
    write_call_site(out, n, records, ref);

    // The whole link block, so the writer only places it.
    const bool unsafe_extern = project_root(ctx)->standard == "2024";
    // Rebuilt for each ability from the declarations gathered so far: after the third one it lists
    // functions 0, 1 and 2, if counting began at 0. The 2024 edition of Rust requires unsafe
    // before an extern block, and the edition is read from the root project.
    strbuf_reset(&g.link_block);
    strbuf_appendf(&g.link_block, "\n#[link(name = \"qb_adapter\", kind = \"static\")]\n%sextern \"C\" {\n%s}\n",
                   unsafe_extern ? "unsafe " : "", g.adapter_externs.c_str());
    return 0;
}
