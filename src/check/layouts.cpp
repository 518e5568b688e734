#include "check/layouts.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "base/diag.h"
#include "base/files.h"
#include "check/check_run.h"
#include "check/item_links.h"
#include "check/names.h"
#include "lang/syntax_util.h"
#include "project/context.h"

namespace {

// The text of a quoted value of exactly one literal part, else null.
const char *plain_text(const expr_node *e) {
    if (e->kind != EXPR_TEMPLATE || e->part_count != 1 || e->parts[0].is_expr) return nullptr;
    return e->parts[0].text;
}

const syntax_attr *body_attr(const ability_decl *item, const std::string &name) {
    return item->body ? body_find_attr(item->body, name.c_str()) : nullptr;
}

// The layout loaded into the reference R: the path of the first ability
// whose ids_for attribute is R and whose path is plain text. *unplain is set
// when an ability loads into R through a path that is not plain text.
const expr_node *layout_loaded_into(const project_context *ctx, provider *const *providers, int provider_count,
                                    const std::string &r, bool *unplain) {
    *unplain = false;
    for (const ability_decl &a : ctx->abilities) {
        const ability_type *type = item_type(providers, provider_count, a, false);
        if (!type) continue;
        for (const attribute_decl &d : type->attrs) {
            if (!d.ids_for) continue;
            const syntax_attr *into = body_attr(&a, *d.ids_for);
            if (!into || into->value->kind != EXPR_REF || r != into->value->ref_name) continue;
            const syntax_attr *path = body_attr(&a, d.name);
            if (path && plain_text(path->value)) return path->value;
            if (path) *unplain = true;
        }
    }
    return nullptr;
}

std::string shorn(const std::string &r) {
    for (const char *prefix : {"var.", "ability.value."})
        if (r.compare(0, strlen(prefix), prefix) == 0) return r.substr(strlen(prefix));
    return r;
}

// The widget id T of attribute decl d (with id_of) against the layout loaded
// into the reference that id_of names.
int widget_id_check(const project_context *ctx, const ability_decl *item, const attribute_decl &d,
                    const expr_node *value, const char *t, provider *const *providers, int provider_count) {
    const syntax_attr *layout = body_attr(item, *d.id_of);
    if (!layout || layout->value->kind != EXPR_REF) return 0;
    std::string r = layout->value->ref_name;
    if (const value_decl *v = decl_lookup(ctx, r.c_str()))
        if (v->data_block_ref && v->source_expr && v->source_expr->kind == EXPR_REF) r = v->source_expr->ref_name;
    bool unplain = false;
    const expr_node *path = layout_loaded_into(ctx, providers, provider_count, r, &unplain);
    if (!path) {
        // A path built from ${...} is known only when the program runs.
        if (unplain) return 0;
        diag_error(layout->value->file, layout->value->loc, nullptr, "layout \"%s\" has no load_layout reading its file",
                   shorn(r).c_str());
        return 1;
    }
    const char *l = plain_text(path);
    std::vector<std::string> ids;
    if (layout_read_ids(ctx->folder, l, &ids) <= 0) return 0;
    std::string listed;
    for (const std::string &id : ids) {
        if (id == t) return 0;
        listed += (listed.empty() ? "" : ", ") + id;
    }
    diag_error(value->file, value->loc, nullptr, "layout \"%s\" has no widget \"%s\" (ids: %s)", l, t, listed.c_str());
    return 1;
}

}  // namespace

int layout_read_ids(const std::string &folder, const std::string &path, std::vector<std::string> *ids) {
    std::string full = !path.empty() && path[0] == '/' ? path : folder + "/" + path;
    // Non-blocking, and only a regular file: a FIFO or a device at a
    // configured path must not hang or flood the check.
    int fd = open(full.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    size_t len = 0;
    char *text = read_fd_limited(fd, layout_file_limit, &len);
    close(fd);
    if (!text) return -1;
    int count = 0;
    static const char marker[] = " id=\"";
    const char *end = text + len;
    for (const char *p = text; (p = (const char *)memmem(p, (size_t)(end - p), marker, sizeof marker - 1));) {
        const char *start = p + sizeof marker - 1;
        const char *close_quote = (const char *)memchr(start, '"', (size_t)(end - start));
        if (!close_quote) break;
        ids->emplace_back(start, (size_t)(close_quote - start));
        count++;
        p = close_quote + 1;
    }
    free(text);
    return count;
}

int layout_check(const project_context *ctx, const ability_decl *item, const ability_type *type,
                 provider *const *providers, int provider_count) {
    if (!type) return 0;
    for (const attribute_decl &d : type->attrs) {
        if (!d.ids_for && !d.id_of) continue;
        const syntax_attr *attr = body_attr(item, d.name);
        const char *t = attr ? plain_text(attr->value) : nullptr;
        if (!t) continue;
        if (d.ids_for) {
            std::vector<std::string> ids;
            int count = layout_read_ids(ctx->folder, t, &ids);
            if (count <= 0) {
                diag_error(attr->value->file, attr->value->loc, nullptr,
                           count < 0 ? "layout file \"%s\" not found" : "layout \"%s\" has no ids", t);
                return 1;
            }
        } else if (widget_id_check(ctx, item, d, attr->value, t, providers, provider_count)) {
            return 1;
        }
    }
    return 0;
}

int layouts_check_all(const check_run *run) {
    for (const ability_decl &a : run->ctx->abilities)
        if (layout_check(run->ctx, &a, item_type(run->providers, run->provider_count, a, false), run->providers,
                         run->provider_count))
            return 1;
    for (const ability_decl &b : run->ctx->data_blocks)
        if (layout_check(run->ctx, &b, item_type(run->providers, run->provider_count, b, true), run->providers,
                         run->provider_count))
            return 1;
    return 0;
}
