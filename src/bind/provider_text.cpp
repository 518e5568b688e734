/*
 * Appends pieces of provider text to a caller's strbuf and puts finished texts into the provider
 * folder. bind_provider_file takes its path from bind_provider_path, so a refused name is reported
 * before anything is written.
 */
#include "bind/provider_text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/diag.h"
#include "base/files.h"

void bind_write_attribute_block(strbuf *sb, const char *name, const char *const *keys_values, int n) {
    int width = 0;
    // Keys "id" and "name" give width 4, so both "=" signs line up. The i + 1 < n test leaves out
    // a last key that has no value.
    for (int i = 0; i + 1 < n; i += 2) width = std::max(width, (int)strlen(keys_values[i]));
    strbuf_appendf(sb, "        attribute \"%s\" {\n", name);
    for (int i = 0; i + 1 < n; i += 2) strbuf_appendf(sb, "            %-*s = %s\n", width, keys_values[i], keys_values[i + 1]);
    strbuf_append_str(sb, "        }\n");
}

void bind_append_quoted(strbuf *sb, const std::string &text) {
    for (char c : text) {
        if (c == '\n' || c == '\t') {
            strbuf_append_str(sb, c == '\n' ? "\\n" : "\\t");
            continue;
        }
        if (c == '"' || c == '\\' || c == '$') strbuf_append_char(sb, '\\');
        strbuf_append_char(sb, c);
    }
}

bool bind_provider_path(const std::string &folder, const std::string &name, std::string *path) {
    bool ok = !name.empty() && name.find('/') == std::string::npos && name.find("..") == std::string::npos;
    // Read as unsigned, the bytes of UTF-8 letters are above 0x7f and pass; as signed chars they
    // would be negative and be refused.
    for (unsigned char c : name) ok = ok && c >= 0x20 && c != 0x7f;
    if (!ok) {
        std::string shown;
        // Control bytes become '?', so the name cannot break the message line.
        for (unsigned char c : name) shown += c < 0x20 || c == 0x7f ? '?' : (char)c;
        diag_error_noloc("refusing to write \"%s\" into %s: not a plain file name", shown.c_str(), folder.c_str());
        return false;
    }
    *path = folder + "/" + name;
    return true;
}

int bind_provider_file(const std::string &folder, const std::string &name, const std::string &text) {
    std::string path;
    if (!bind_provider_path(folder, name, &path)) return 2;
    if (write_file_atomic(path, text) != 0) {
        diag_error_noloc("cannot write %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}
