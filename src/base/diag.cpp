/*
 * Formats each error into diag_text, then drops it, appends it to diag_list or writes it to
 * standard error. The reporters taking variable arguments all go through diag_vreport, which reads
 * the shared mute count, JSON switch and install names. Muting is tested before JSON mode, so a
 * muted report leaves no record either. Apart from that, did_you_mean ranks candidate words by
 * edit_distance.
 */
#include "base/diag.h"

#include <cstdlib>
#include <cstring>
#include <unistd.h>

int diag_muted = 0;
bool json_mode = false;
std::vector<diagnostic> diag_list;
strbuf diag_text;
std::string diag_install_folder;
std::string diag_install_label;
bool diag_install_local = false;

void diag_reset() {
    diag_list.clear();
    diag_muted = 0;
    diag_install_folder.clear();
    diag_install_label.clear();
    diag_install_local = false;
}

static std::string displayed_file(const char *file) {
    size_t n = diag_install_folder.size();
    // The slash test keeps siblings out: with folder /tmp/stage, the path /tmp/stagex/a.qb is
    // shown unchanged.
    if (n && strncmp(file, diag_install_folder.c_str(), n) == 0 && file[n] == '/') {
        const char *rest = file + n + 1;
        if (diag_install_local) return diag_install_label + "/" + rest;
        return std::string(rest) + " of " + diag_install_label;
    }
    return file;
}

static void write_all(int fd, const char *p, size_t n) {
    // write may take fewer bytes than asked, so the loop goes on from where it stopped.
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0) return;
        p += w;
        n -= (size_t)w;
    }
}

void diag_vreport(const char *file, source_loc loc, const char *extra, bool extra_is_word, const char *fmt,
                  va_list ap) {
    std::string message = vstrprintf(fmt, ap);
    std::string shown;
    if (file) shown = displayed_file(file);

    strbuf_reset(&diag_text);
    strbuf_appendf(&diag_text, "Error: %s\n", message.c_str());
    if (file) strbuf_appendf(&diag_text, "  on %s line %d, column %d\n", shown.c_str(), (int)loc_line(loc), (int)loc_column(loc));
    if (extra) {
        if (extra_is_word)
            strbuf_appendf(&diag_text, "  Did you mean \"%s\"?\n", extra);
        else
            strbuf_appendf(&diag_text, "  Hint: %s\n", extra);
    }
    if (diag_muted != 0) return;
    if (json_mode) {
        diagnostic d;
        d.message = std::move(message);
        if (extra) d.hint = extra;
        if (file) d.file = shown;
        d.loc = loc;
        diag_list.push_back(std::move(d));
        return;
    }
    // write_all bypasses stdio, so text already buffered for stderr has to go out first to keep
    // its order.
    fflush(stderr);
    write_all(2, diag_text.c_str(), diag_text.len);
}

void diag_error(const char *file, source_loc loc, const char *word, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(file, loc, word, true, fmt, ap);
    va_end(ap);
}

void diag_error_hint(const char *file, source_loc loc, const char *hint, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(file, loc, hint, false, fmt, ap);
    va_end(ap);
}

void diag_error_noloc(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    diag_vreport(nullptr, 0, nullptr, false, fmt, ap);
    va_end(ap);
}

int edit_distance(const char *a, const char *b) {
    size_t n = strlen(a), m = strlen(b);
    // Two rows are enough: prev[j] is the distance from the first i - 1 bytes of a to the first j
    // bytes of b. After the swap prev holds the finished row, so prev[m] is right even when a is
    // empty.
    std::vector<int> prev(m + 1), cur(m + 1);
    for (size_t j = 0; j <= m; j++) prev[j] = (int)j;
    for (size_t i = 1; i <= n; i++) {
        cur[0] = (int)i;
        for (size_t j = 1; j <= m; j++) {
            int sub = prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            int del = prev[j] + 1;
            int ins = cur[j - 1] + 1;
            cur[j] = sub < del ? (sub < ins ? sub : ins) : (del < ins ? del : ins);
        }
        prev.swap(cur);
    }
    return prev[m];
}

const char *did_you_mean(const char *word, const char *const *candidates, int count) {
    if (count < 1) return nullptr;
    int best = 3;
    int len = (int)strlen(word);
    const char *taken = nullptr;
    for (int i = 0; i < count; i++) {
        int d = edit_distance(word, candidates[i]);
        // Being below len rejects a full rewrite: "a" against "b" costs 1, which is not below 1.
        // An exact "a" costs 0 and passes.
        if (d < best && d < len) {
            best = d;
            taken = candidates[i];
        }
    }
    return taken;
}

// The result points into one of the strings in candidates, so it is valid only while that string
// lives unchanged.
const char *did_you_mean(const std::string &word, const std::vector<std::string> &candidates) {
    std::vector<const char *> ptrs;
    ptrs.reserve(candidates.size());
    for (const auto &c : candidates) ptrs.push_back(c.c_str());
    return did_you_mean(word.c_str(), ptrs.data(), (int)ptrs.size());
}
