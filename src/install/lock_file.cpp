#include "install/lock_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/mem.h"
#include "base/nofollow.h"
#include "lang/parser.h"
#include "lang/syntax_util.h"

const char lock_file_path[] = ".quillbay/providers.lock";

// A string with exactly one literal part and no interpolation, or null.
static const char *plain_string(const expr_node *e) {
    if (!e || e->kind != EXPR_TEMPLATE || e->part_count != 1 || e->parts[0].is_expr) return nullptr;
    return e->parts[0].text;
}

static bool is_lower_hex64(const char *text) {
    if (strlen(text) != 64) return false;
    for (const char *p = text; *p; p++)
        if (!((*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'f'))) return false;
    return true;
}

static bool is_root_label(const char *text) {
    size_t n = strlen(text);
    if (n < 1 || n > 64) return false;
    for (const char *p = text; *p; p++) {
        char c = *p;
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    }
    return true;
}

// 0 with the entry filled, or 1 after reporting at the block.
static int entry_from_block(const syntax_block *b, lock_entry *out) {
    auto corrupt = [b]() {
        diag_error(b->file, b->loc, nullptr, "corrupt lock file %s; delete it and run \"quillbay init\"",
                   lock_file_path);
        return 1;
    };
    if (strcmp(b->kind, "provider") != 0 || b->label_count != 1) return corrupt();
    const syntax_attr *version = body_find_attr(b->body, "version");
    const char *version_text = version ? plain_string(version->value) : nullptr;
    if (!version_text) return corrupt();
    int parts[3];
    if (version_parse(version_text, parts) != 0) {
        diag_error(b->file, b->loc, nullptr, "invalid provider version in %s", lock_file_path);
        return 1;
    }
    out->source = b->label1;
    out->version = version_text;
    if (const syntax_attr *digest = body_find_attr(b->body, "digest")) {
        const char *text = plain_string(digest->value);
        if (!text || !is_lower_hex64(text)) return corrupt();
        out->digest = text;
    }
    if (const syntax_attr *root = body_find_attr(b->body, "root")) {
        const char *text = plain_string(root->value);
        if (!text || !is_root_label(text)) return corrupt();
        out->root = text;
    }
    return 0;
}

int lock_read(std::vector<lock_entry> *entries) {
    entries->clear();
    struct stat st;
    if (stat(lock_file_path, &st) != 0) {
        // Only a missing file means "no lock file"; anything else that stops
        // us from looking at it must not pass for an empty lock.
        if (errno == ENOENT) return 0;
        diag_error_noloc("cannot read %s: %s", lock_file_path, strerror(errno));
        return 2;
    }
    std::optional<std::string> text = read_file(lock_file_path);
    if (!text) {
        diag_error_noloc("cannot read %s: %s", lock_file_path, file_error_text(errno));
        return 2;
    }
    syntax_body *body = parse_source(lock_file_path, text->c_str(), text->size());
    if (!body) return 1;
    for (int i = 0; i < body->block_count; i++) {
        lock_entry entry;
        if (entry_from_block(&body->blocks[i], &entry) != 0) {
            entries->clear();
            return 1;
        }
        entries->push_back(std::move(entry));
    }
    return 0;
}

std::string lock_text(const std::vector<lock_entry> &entries) {
    strbuf sb;
    strbuf_append_str(&sb, "# Maintained by \"quillbay init\". Do not edit.\n");
    for (const lock_entry &e : entries) {
        strbuf_appendf(&sb, "\nprovider \"%s\" {\n    version = \"%s\"\n", e.source.c_str(), e.version.c_str());
        if (e.digest) strbuf_appendf(&sb, "    digest  = \"%s\"\n", e.digest->c_str());
        if (e.root) strbuf_appendf(&sb, "    root    = \"%s\"\n", e.root->c_str());
        strbuf_append_str(&sb, "}\n");
    }
    return sb.str();
}

int lock_write(const std::vector<lock_entry> &entries) {
    std::string text = lock_text(entries);
    std::string failed;
    fd_guard dir(dir_open_nofollow(".quillbay", 0755, &failed));
    if (dir.fd < 0) {
        if (errno == ELOOP) return report_symlink_refused(failed);
        diag_error_noloc("cannot create %s: %s", ".quillbay", strerror(errno));
        return 2;
    }
    if (write_file_atomic_at(dir.fd, "providers.lock", text.data(), text.size()) != 0) {
        diag_error_noloc("cannot write %s: %s", lock_file_path, strerror(errno));
        return 2;
    }
    return 0;
}
