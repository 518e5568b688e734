#include "bind/command.h"

#include <string>
#include <vector>

#include "bind/c_provider.h"
#include "bind/hints.h"
#include "bind/library.h"
#include "bind/provider_out.h"
#include "bind/rs_provider.h"

namespace {

// The writer of a C library's provider; its context is the bind_c_decls.
int c_writer(void *ctx, const bind_settings *s, const std::string &folder, strbuf *skipped, int *count) {
    return bind_c_write_provider((const bind_c_decls *)ctx, s, folder, skipped, count);
}

// The writer of a crate's provider; its context is the bind_rs_crate.
int crate_writer(void *ctx, const bind_settings *s, const std::string &folder, strbuf *skipped, int *count) {
    return bind_rs_write_provider((const bind_rs_crate *)ctx, s, folder, skipped, count);
}

// The files in order into one crate record, then its provider.
int crate_bind(const bind_settings *s, const std::vector<bind_rs_json> &files) {
    bind_rs_crate crate;
    for (const bind_rs_json &f : files)
        if (int rc = bind_rs_read_crate(f.text, &crate, f.id_offset)) return rc;
    return bind_provider_write(s, "Crate", crate_writer, &crate);
}

}  // namespace

int bind_command(const char *hints_path, const char *header, const char *package) {
    std::string home;
    if (int rc = bind_home(&home)) return rc;
    bind_settings s;
    int rc = hints_path ? bind_hints_read_file(hints_path, &s) : bind_hints_from_header(header, package, &s);
    if (rc) return rc;
    if (s.crate) {
        std::vector<bind_rs_json> files;
        if ((rc = bind_rs_fetch_json(&s, &files))) return rc;
        return crate_bind(&s, files);
    }
    bind_c_decls decls;
    if ((rc = bind_c_read_library(&s, &decls))) return rc;
    return bind_provider_write(&s, "C", c_writer, &decls);
}
