/*
 * Reads the state file into a tracked_state, writes it back and answers lookups on the record. A
 * read parses the JSON inside a per-thread arena, checks the whole tree and only then copies it
 * into the record, so a rejected file leaves the record empty. The same read can run on a thread
 * of its own: state_read_start launches it, and state_read_finish joins it, compares the file's
 * identity and either takes the result or reads again. Failures are collected during the read and
 * reported by the calling thread. Writing builds the tree and its text in an arena as well, then
 * replaces the file atomically.
 */
#include "cli/tracked_state.h"

#include <algorithm>
#include <cerrno>
#include <cjson/cJSON.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <string_view>
#include <sys/stat.h>

#include "base/diag.h"
#include "base/digest.h"
#include "base/files.h"
#include "base/nofollow.h"

namespace {
constexpr std::string_view export_prefix = "export.";
constexpr std::string_view build_prefix = ".quillbay/build/";

// An object without members passes; a null or any other non-object does not.
bool object_of_strings(const cJSON *item) {
    if (!cJSON_IsObject(item)) return false;
    for (const cJSON *m = item->child; m; m = m->next)
        if (!cJSON_IsString(m)) return false;
    return true;
}

// Accepts null, which is what a cJSON lookup returns for an absent key, so optional fields can be
// read without a test of their own.
std::string string_or_empty(const cJSON *item) {
    return cJSON_IsString(item) && item->valuestring ? item->valuestring : "";
}

// The parse tree of a state file lives only while the file is read: its
// nodes and texts come from a few large blocks, given back at once, rather
// than from one heap allocation each (a state holds hundreds of thousands).
// cJSON's allocation hooks are process-wide and set once; they take from the
// arena of the thread that is reading a state, and from the heap anywhere
// else, so a state can be read beside other JSON work.
struct parse_arena {
    static constexpr size_t block_size = 256 * 1024;
    std::vector<std::unique_ptr<char[]>> blocks;
    char *at = nullptr;
    size_t left = 0;

    // One pointer per thread, and the destructor clears it rather than restoring an earlier one.
    // Two arenas must therefore not overlap on the same thread.
    static thread_local parse_arena *active;
    static void *allocate(size_t n) {
        parse_arena *a = active;
        if (!a) return malloc(n);
        // Rounds up to a multiple of 16 so that the next piece stays aligned for any node: 20
        // becomes 32, and 32 stays 32.
        n = (n + 15) & ~(size_t)15;
        if (n > a->left) {
            // A request over a quarter of a block (64 KiB) that does not fit gets a block of its
            // own, and the current block keeps serving small requests. Any other request starts a
            // new standard block, and the rest of the old one, less than 64 KiB, goes unused.
            size_t size = n > block_size / 4 ? n : block_size;
            a->blocks.emplace_back(new char[size]);
            if (size != block_size) return a->blocks.back().get();
            a->at = a->blocks.back().get();
            a->left = size;
        }
        void *p = a->at;
        a->at += n;
        a->left -= n;
        return p;
    }
    // Pointers into a block must not reach free, so nothing is released while an arena is active
    // on this thread. Without one the pointer came from malloc. That also covers memory cJSON
    // allocated before the hooks were set, since its default allocator is malloc too.
    static void release(void *p) {
        if (!active) free(p);
    }

    parse_arena() {
        // The hooks must be in place before the first cJSON call under this arena; otherwise the
        // tree would come from the heap and nobody would free it.
        state_json_hooks_install();
        active = this;
    }
    // Clears the pointer before the blocks go, as members are destroyed after this body.
    // Everything cJSON allocated under the arena is invalid from then on, so whatever is to be
    // kept must have been copied out.
    ~parse_arena() { active = nullptr; }
    parse_arena(const parse_arena &) = delete;
    parse_arena &operator=(const parse_arena &) = delete;
};
thread_local parse_arena *parse_arena::active = nullptr;

// Why a state could not be read, kept until it is reported: a state may be
// read on another thread, whose messages would come out of order.
struct read_failure {
    int damaged = 0;
    std::string message;  // the read error, when not damaged
};

void report_failure(const std::string &path, const read_failure &f) {
    if (f.damaged)
        diag_error(nullptr, 0, nullptr,
                   "%s is damaged or was written by another quillbay version; delete it and run \"quillbay apply\"",
                   path.c_str());
    else
        diag_error_noloc("%s", f.message.c_str());
}
}  // namespace

// cJSON_InitHooks writes plain globals without a lock. call_once keeps two callers apart, but it
// does not protect a thread that is already using cJSON at that moment.
void state_json_hooks_install() {
    static std::once_flag once;
    std::call_once(once, [] {
        cJSON_Hooks hooks = {parse_arena::allocate, parse_arena::release};
        cJSON_InitHooks(&hooks);
    });
}

// Objects with few keys (nearly all of them) are compared pairwise, larger
// ones sorted: no set is built for each object.
static int keys_unique(const cJSON *item, std::vector<std::string_view> &keys) {
    if (cJSON_IsObject(item)) {
        size_t count = 0;
        for (const cJSON *m = item->child; m; m = m->next, count++)
            if (!m->string || !m->string[0]) return 0;
        // Sixteen keys need at most 120 comparisons (16 * 15 / 2). Beyond that the keys are
        // sorted, which puts equal ones next to each other.
        if (count <= 16) {
            for (const cJSON *m = item->child; m; m = m->next)
                for (const cJSON *n = m->next; n; n = n->next)
                    if (strcmp(m->string, n->string) == 0) return 0;
        } else {
            keys.clear();
            for (const cJSON *m = item->child; m; m = m->next) keys.emplace_back(m->string);
            std::sort(keys.begin(), keys.end());
            if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) return 0;
        }
    }
    if (cJSON_IsObject(item) || cJSON_IsArray(item))
        for (const cJSON *m = item->child; m; m = m->next)
            if (!keys_unique(m, keys)) return 0;
    return 1;
}

int json_keys_unique(const cJSON *item) {
    if (!item) return 1;
    std::vector<std::string_view> keys;
    return keys_unique(item, keys);
}

// Checks types only. Each top-level field may be absent, but one that is present must have the
// right type, and a JSON null does not count as absent. Within a provider, source and version are
// required; within an ability, the fingerprint is.
int state_check_program(const cJSON *item) {
    if (!cJSON_IsObject(item)) return 0;
    const cJSON *compile = cJSON_GetObjectItemCaseSensitive(item, "compile");
    if (compile && !cJSON_IsString(compile)) return 0;
    const cJSON *tainted = cJSON_GetObjectItemCaseSensitive(item, "tainted");
    if (tainted && !cJSON_IsBool(tainted)) return 0;
    const cJSON *providers = cJSON_GetObjectItemCaseSensitive(item, "providers");
    if (providers) {
        if (!cJSON_IsArray(providers)) return 0;
        for (const cJSON *p = providers->child; p; p = p->next) {
            if (!cJSON_IsObject(p)) return 0;
            if (!cJSON_IsString(cJSON_GetObjectItemCaseSensitive(p, "source"))) return 0;
            if (!cJSON_IsString(cJSON_GetObjectItemCaseSensitive(p, "version"))) return 0;
        }
    }
    const cJSON *abilities = cJSON_GetObjectItemCaseSensitive(item, "abilities");
    if (abilities) {
        if (!cJSON_IsObject(abilities)) return 0;
        for (const cJSON *a = abilities->child; a; a = a->next) {
            if (!cJSON_IsObject(a)) return 0;
            if (!cJSON_IsString(cJSON_GetObjectItemCaseSensitive(a, "fingerprint"))) return 0;
            const cJSON *attributes = cJSON_GetObjectItemCaseSensitive(a, "attributes");
            if (attributes && !object_of_strings(attributes)) return 0;
        }
    }
    const cJSON *files = cJSON_GetObjectItemCaseSensitive(item, "files");
    if (files && !object_of_strings(files)) return 0;
    return 1;
}

// Expects an entry that state_check_program accepted and a state that is still empty, since the
// lists are appended to. compile is set even when the entry lacks it, then to an empty string.
void state_read_program(const cJSON *entry, tracked_state *state, int version1) {
    state->compile = string_or_empty(cJSON_GetObjectItemCaseSensitive(entry, "compile"));
    const cJSON *providers = cJSON_GetObjectItemCaseSensitive(entry, "providers");
    if (cJSON_IsArray(providers))
        for (const cJSON *p = providers->child; p; p = p->next)
            state->providers.push_back({string_or_empty(cJSON_GetObjectItemCaseSensitive(p, "source")),
                                        string_or_empty(cJSON_GetObjectItemCaseSensitive(p, "version"))});
    const cJSON *abilities = cJSON_GetObjectItemCaseSensitive(entry, "abilities");
    if (cJSON_IsObject(abilities))
        for (const cJSON *a = abilities->child; a; a = a->next) {
            state_ability ability;
            ability.name = a->string;
            ability.fingerprint = string_or_empty(cJSON_GetObjectItemCaseSensitive(a, "fingerprint"));
            const cJSON *attributes = cJSON_GetObjectItemCaseSensitive(a, "attributes");
            // The JSON calls these attributes, while the record keeps them as settings;
            // state_to_text maps them back.
            if (cJSON_IsObject(attributes))
                for (const cJSON *s = attributes->child; s; s = s->next)
                    ability.settings.push_back({s->string, string_or_empty(s)});
            state->abilities.push_back(std::move(ability));
        }
    const cJSON *files = cJSON_GetObjectItemCaseSensitive(entry, "files");
    if (cJSON_IsObject(files))
        for (const cJSON *f = files->child; f; f = f->next) {
            // Version 1 entries outside the build folder are dropped: ".quillbay/build/a" is kept
            // and "src/a" is not. Later versions keep every path.
            if (version1 && std::string_view(f->string).substr(0, build_prefix.size()) != build_prefix) continue;
            state->files.push_back({f->string, string_or_empty(f)});
        }
    // Matters for version 1, which has no separate entry for the program: it counts as present
    // only if an ability or a kept file remains. For later versions the caller sets the flag in
    // any case.
    if (!state->abilities.empty() || !state->files.empty()) state->has_program = 1;
    state->tainted = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(entry, "tainted")) ? 1 : 0;
}

static int check_export(const cJSON *m) {
    // The bare prefix is 7 characters long and would give an export without a name, so the key
    // must be longer. The hash may be empty, but the path may not.
    if (strlen(m->string) <= export_prefix.size()) return 0;
    const cJSON *path = cJSON_GetObjectItemCaseSensitive(m, "path");
    if (!cJSON_IsString(path) || !path->valuestring[0]) return 0;
    if (!cJSON_IsString(cJSON_GetObjectItemCaseSensitive(m, "hash"))) return 0;
    const cJSON *tainted = cJSON_GetObjectItemCaseSensitive(m, "tainted");
    if (tainted && !cJSON_IsBool(tainted)) return 0;
    return 1;
}

static bool is_export_key(const char *key) { return strncmp(key, export_prefix.data(), export_prefix.size()) == 0; }

// Returns 0, or 2 with the reason in *failure. It prints nothing itself, which is what allows it
// to run on the reader thread.
static int state_read_quiet(const std::string &path, tracked_state *state, read_failure *failure) {
    *state = tracked_state{};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // Only a missing file is an empty state: anything else could make a
        // later write replace a state that was never read.
        if (errno == ENOENT) return 0;
        failure->message = strprintf("cannot read %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    std::optional<std::string> content = read_file(path);
    if (!content) {
        failure->message = strprintf("cannot read %s: %s", path.c_str(), file_error_text(errno));
        return 2;
    }
    // A NUL inside a string would end it early for the C-string functions used on the tree below.
    if (memchr(content->data(), '\0', content->size())) {
        failure->damaged = 1;
        return 2;
    }
    // The length includes the terminating NUL so that the parser's check for
    // trailing text accepts white space up to the end. The tree is the
    // arena's, never freed on its own.
    parse_arena arena;
    const cJSON *root = cJSON_ParseWithLengthOpts(content->c_str(), content->size() + 1, nullptr, 1);
    if (!root || !cJSON_IsObject(root) || !root->child) {
        failure->damaged = 1;
        return 2;
    }
    const cJSON *version = cJSON_GetObjectItemCaseSensitive(root, "version");
    int v = 0;
    if (cJSON_IsNumber(version)) {
        double d = version->valuedouble;
        // Compares the double exactly, so 2.5 or 4 leaves v at 0 and the file counts as damaged,
        // as it does when the version is missing or not a number.
        if (d == 1.0 || d == 2.0 || d == 3.0) v = (int)d;
    }
    // Lookups return the first member with a name, so a repeated key would silently hide the later
    // one. Checking the whole tree once here means that the readers below need not consider
    // duplicates.
    if (v == 0 || !json_keys_unique(root)) {
        failure->damaged = 1;
        return 2;
    }
    // In version 1 the root object itself is the program entry, and there are no exports. Versions
    // 2 and 3 share the layout with "resources" that follows.
    if (v == 1) {
        if (!state_check_program(root)) {
            failure->damaged = 1;
            return 2;
        }
        state_read_program(root, state, 1);
        return 0;
    }
    const cJSON *resources = cJSON_GetObjectItemCaseSensitive(root, "resources");
    if (!cJSON_IsObject(resources)) {
        failure->damaged = 1;
        return 2;
    }
    // All entries are checked before the first is copied, so a bad one at the end cannot leave a
    // half-filled record. Keys that are neither program.app nor an export need only be objects,
    // and the second loop passes over them.
    for (const cJSON *m = resources->child; m; m = m->next) {
        bool ok = cJSON_IsObject(m);
        if (ok && strcmp(m->string, "program.app") == 0) ok = state_check_program(m);
        else if (ok && is_export_key(m->string)) ok = check_export(m);
        if (!ok) {
            failure->damaged = 1;
            return 2;
        }
    }
    for (const cJSON *m = resources->child; m; m = m->next) {
        if (strcmp(m->string, "program.app") == 0) {
            state_read_program(m, state, 0);
            // The entry's presence is enough: a program without abilities or files is still a
            // program.
            state->has_program = 1;
        } else if (is_export_key(m->string)) {
            state_export e;
            e.name = m->string + export_prefix.size();
            e.path = string_or_empty(cJSON_GetObjectItemCaseSensitive(m, "path"));
            e.hash = string_or_empty(cJSON_GetObjectItemCaseSensitive(m, "hash"));
            e.tainted = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(m, "tainted")) ? 1 : 0;
            state->exports.push_back(std::move(e));
        }
    }
    return 0;
}

int state_read(const std::string &path, tracked_state *state) {
    read_failure failure;
    int rc = state_read_quiet(path, state, &failure);
    if (rc) report_failure(path, failure);
    return rc;
}

// What identifies the file a read saw: a state is replaced whole (written
// aside and renamed), so a later replacement shows as another inode or time.
struct file_identity {
    int exists = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    // Keeps the errno of a failed stat, so that a missing file and one that cannot be examined
    // compare as different.
    int err = 0;
};

static file_identity identity_of(const std::string &path) {
    file_identity id;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        id.err = errno;
        return id;
    }
    id.exists = 1;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtime = st.st_mtim;
    return id;
}

static bool same_identity(const file_identity &a, const file_identity &b) {
    return a.exists == b.exists && a.err == b.err && a.dev == b.dev && a.ino == b.ino && a.size == b.size &&
           a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec;
}

struct state_reader_run {
    std::string path;
    tracked_state state;
    read_failure failure;
    int rc = 0;
    int stable = 0;  // the file was the same before and after the read
    file_identity seen;
    pthread_t thread{};
    int started = 0;
};

static void *reader_main(void *data) {
    state_reader_run *run = (state_reader_run *)data;
    run->seen = identity_of(run->path);
    run->rc = state_read_quiet(run->path, &run->state, &run->failure);
    // The identity is taken before and after the read. If both agree, the content belongs to that
    // identity, and state_read_finish can compare it with the file as it is then.
    run->stable = same_identity(run->seen, identity_of(run->path));
    return nullptr;
}

// Clearing started makes a second call harmless: the destructor calls this again after a finish,
// and a thread may be joined only once.
static void reader_join(state_reader_run *run) {
    if (run->started) pthread_join(run->thread, nullptr);
    run->started = 0;
}

// Waits for the thread before deleting, because it writes into run until it ends.
state_reader::~state_reader() {
    if (run) reader_join(run);
    delete run;
}

void state_read_start(state_reader *r, const std::string &path) {
    // Done before the thread exists, so the write to cJSON's globals is complete when the reader
    // starts to parse.
    state_json_hooks_install();
    state_reader_run *run = new state_reader_run;
    run->path = path;
    // Without a thread the finish reads the file itself.
    if (pthread_create(&run->thread, nullptr, reader_main, run) != 0) {
        delete run;
        return;
    }
    // Set by the starting thread alone; the reader never touches it.
    run->started = 1;
    r->run = run;
}

// A different path falls back to a plain read, and the reader's thread is then joined by the
// destructor. Until reader_join returns, the other fields of run belong to the thread; path may be
// read earlier because it does not change after the start. The record is moved out of run, so one
// start serves one successful finish.
int state_read_finish(state_reader *r, const std::string &path, tracked_state *state) {
    state_reader_run *run = r->run;
    if (!run || run->path != path) return state_read(path, state);
    reader_join(run);
    // Read again when the file was replaced meanwhile (by a command that
    // held the lock until now, say): the result is the file's as it is now.
    if (!run->stable || !same_identity(run->seen, identity_of(path))) return state_read(path, state);
    if (run->rc) {
        report_failure(path, run->failure);
        return run->rc;
    }
    *state = std::move(run->state);
    return 0;
}

// The inverse of state_read for version 3. Entries keep the order of the vectors, so an unchanged
// record gives an unchanged text. The empty state gives the version and an empty "resources"
// object, which reads back as the empty state.
std::string state_to_text(const tracked_state &state) {
    // The tree and its printout come from the arena too: nothing of them is
    // freed on its own.
    parse_arena arena;
    cJSON *root = cJSON_CreateObject();
    if (!root) oom_exit();
    cJSON_AddNumberToObject(root, "version", 3);
    cJSON *resources = cJSON_AddObjectToObject(root, "resources");
    if (state.has_program) {
        cJSON *program = cJSON_AddObjectToObject(resources, "program.app");
        // An unset compile is written as an empty string and comes back set but empty; the
        // difference does not survive the file.
        cJSON_AddStringToObject(program, "compile", state.compile ? state.compile->c_str() : "");
        cJSON *providers = cJSON_AddArrayToObject(program, "providers");
        for (const state_provider &p : state.providers) {
            cJSON *item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "source", p.source.c_str());
            cJSON_AddStringToObject(item, "version", p.version.c_str());
            cJSON_AddItemToArray(providers, item);
        }
        cJSON *abilities = cJSON_AddObjectToObject(program, "abilities");
        for (const state_ability &a : state.abilities) {
            cJSON *item = cJSON_CreateObject();
            cJSON_AddStringToObject(item, "fingerprint", a.fingerprint.c_str());
            cJSON *attributes = cJSON_AddObjectToObject(item, "attributes");
            for (const state_setting &s : a.settings) cJSON_AddStringToObject(attributes, s.name.c_str(), s.value.c_str());
            cJSON_AddItemToObject(abilities, a.name.c_str(), item);
        }
        cJSON *files = cJSON_AddObjectToObject(program, "files");
        for (const state_file &f : state.files) cJSON_AddStringToObject(files, f.path.c_str(), f.hash.c_str());
        cJSON_AddBoolToObject(program, "tainted", state.tainted ? 1 : 0);
    }
    for (const state_export &e : state.exports) {
        std::string key = std::string(export_prefix) + e.name;
        cJSON *item = cJSON_AddObjectToObject(resources, key.c_str());
        cJSON_AddStringToObject(item, "path", e.path.c_str());
        cJSON_AddStringToObject(item, "hash", e.hash.c_str());
        cJSON_AddBoolToObject(item, "tainted", e.tainted ? 1 : 0);
    }
    // cJSON uses realloc only with the default malloc and free. With these hooks a growing
    // printout is copied to a larger buffer, and the outgrown ones stay in the arena until the
    // end.
    char *printed = cJSON_Print(root);
    if (!printed) oom_exit();
    // The copy belongs to the string and outlives the arena, unlike printed.
    std::string text(printed);
    text += '\n';
    return text;
}

int state_write(const std::string &path, const tracked_state &state) {
    std::string text = state_to_text(state);
    // The folders on the way (.quillbay, .quillbay/env/NAME) are never
    // followed through a link: the state is written inside the project.
    std::string name, failed;
    fd_guard dir(parent_open_nofollow(path, 0, &name, &failed));
    // Tested ahead of the general failure so that a refused link is reported as such, with the
    // path component that caused it.
    if (dir.fd < 0 && errno == ELOOP) return report_symlink_refused(failed);
    if (dir.fd < 0 || write_file_atomic_at(dir.fd, name, text.data(), text.size()) != 0) {
        diag_error_noloc("cannot write %s: %s", path.c_str(), strerror(errno));
        return 2;
    }
    return 0;
}

std::vector<std::string> state_addresses(const tracked_state &state) {
    std::vector<std::string> out;
    if (state.has_program) out.push_back("program.app");
    for (const state_export &e : state.exports) out.push_back(std::string(export_prefix) + e.name);
    return out;
}

// The pointer goes into the vector and becomes invalid when the vector grows or is reordered.
state_export *state_find_export(std::vector<state_export> &exports, const std::string &name) {
    for (state_export &e : exports)
        if (e.name == name) return &e;
    return nullptr;
}

const state_export *state_find_export(const std::vector<state_export> &exports, const std::string &name) {
    for (const state_export &e : exports)
        if (e.name == name) return &e;
    return nullptr;
}

// The return value 0 is also the index of the first export, so *failed has to be looked at before
// the result is used.
int state_find_resource(const tracked_state &state, const std::string &address, int *failed) {
    *failed = 0;
    if (address == "program.app" && state.has_program) return -1;
    // "export.web" is looked up as "web". compare limits itself to the address's length, so an
    // address shorter than the prefix simply does not match. Without a program, "program.app" also
    // ends in the error below.
    if (address.compare(0, export_prefix.size(), export_prefix) == 0) {
        std::string name = address.substr(export_prefix.size());
        for (size_t i = 0; i < state.exports.size(); i++)
            if (state.exports[i].name == name) return (int)i;
    }
    std::vector<std::string> known = state_addresses(state);
    diag_error(nullptr, 0, did_you_mean(address, known), "no resource \"%s\" in state", address.c_str());
    *failed = 1;
    return 0;
}

// A path must appear once: the entries become keys of one JSON object, and a repeated key would
// make the next read reject the file as damaged. Updating in place also keeps the entry's position
// in the written text.
void state_set_file(tracked_state *state, const std::string &path, const std::string &hash) {
    for (state_file &f : state->files)
        if (f.path == path) {
            f.hash = hash;
            return;
        }
    state->files.push_back({path, hash});
}

// An empty file still has a hash, so an absent result means that the read failed and not that
// there was no content.
std::optional<std::string> file_sha256(const std::string &path) {
    std::optional<std::string> content = read_file(path);
    if (!content) return std::nullopt;
    return sha256_hex(*content);
}
