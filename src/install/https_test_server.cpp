/*
 * Gives the download tests their surroundings: a Python HTTPS server run as a child process, a
 * shell script that poses as curl, and scoped helpers for a temporary folder and an environment
 * variable. The parts communicate through files in one folder: the server reports its ports and
 * requests there, and the script reads its answers and writes its log there.
 */
#include "install/https_test_server.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/files.h"
#include "base/process.h"

int https_test_server_start(https_test_server *server, const std::string &dir) {
    server->dir = dir;
    int st = 0;
    if (run_program({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                     "-keyout", dir + "/key.pem", "-out", dir + "/cert.pem", "-days", "2", "-subj",
                     "/CN=quillbay-test", "-addext",
                     "subjectAltName=IP:127.0.0.1,DNS:auth.example.test,DNS:cdn.example.test"},
                    true, &st) != 0 ||
        st != 0)
        return -1;
    if (mkdir_parents(dir + "/docroot") != 0) return -1;
    std::string script = std::string(QB_SOURCE_DIR) + "/src/install/testdata/https_server.py";
    pid_t pid = fork();
    if (pid < 0) return -1;
    // The child leaves with _exit when python3 cannot be started, so it does not run the test
    // program's exit handlers.
    if (pid == 0) {
        execlp("python3", "python3", script.c_str(), dir.c_str(), (char *)nullptr);
        _exit(127);
    }
    server->pid = pid;
    // Polls for up to 200 x 50 ms, about 10 seconds. Both numbers must parse, so a ports file that
    // is still empty is simply read again.
    for (int i = 0; i < 200; i++) {
        if (auto ports = read_file(dir + "/ports")) {
            if (sscanf(ports->c_str(), "%d %d", &server->port, &server->proxy_port) == 2) return 0;
        }
        // A child that has already ended is reaped here, and pid goes back to -1 so that a later
        // stop does not signal an unrelated process.
        if (waitpid(pid, &st, WNOHANG) == pid) {
            server->pid = -1;
            return -1;
        }
        usleep(50 * 1000);
    }
    https_test_server_stop(server);
    return -1;
}

void https_test_server_stop(https_test_server *server) {
    if (server->pid > 0) {
        kill(server->pid, SIGTERM);
        int st = 0;
        waitpid(server->pid, &st, 0);
        server->pid = -1;
    }
}

void https_test_server_put(const https_test_server *server, const std::string &rel, const std::string &bytes) {
    std::string path = server->dir + "/docroot/" + rel;
    mkdir_parents(path.substr(0, path.rfind('/')));
    write_file_atomic(path, bytes);
}

std::string https_test_server_log(const https_test_server *server) {
    return read_file(server->dir + "/requests.log").value_or("");
}

std::string https_test_server_url(const https_test_server *server, const std::string &rel) {
    return "https://127.0.0.1:" + std::to_string(server->port) + "/" + rel;
}

std::string fake_curl_install(const std::string &dir) {
    std::string bin = dir + "/bin";
    mkdir_parents(bin);
    std::string script =
        "#!/bin/sh\n"
        "if [ \"$2\" = \"--version\" ]; then echo \"curl $(cat '" + dir + "/version') (test)\"; exit 0; fi\n"
        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + dir + "/curl.log'; done\n"
        "echo -- >> '" + dir + "/curl.log'\n"
        "out=; prev=\n"
        "for a in \"$@\"; do [ \"$prev\" = --output ] && out=\"$a\"; prev=\"$a\"; done\n"
        "n=$(cat '" + dir + "/count' 2>/dev/null || echo 0); n=$((n+1)); echo $n > '" + dir + "/count'\n"
        "line=$(sed -n \"${n}p\" '" + dir + "/answers')\n"
        "set -- $line\n"
        "printf body > \"$out\"\n"
        "printf '%s\\n%s' \"$2\" \"$3\"\n"
        "exit $1\n";
    write_file_atomic(bin + "/curl", script);
    chmod((bin + "/curl").c_str(), 0755);
    write_file_atomic(dir + "/version", std::string("8.5.0\n"));
    return bin;
}

temp_dir::temp_dir() {
    char tmpl[] = "/tmp/qb-dl-XXXXXX";
    if (mkdtemp(tmpl)) path = tmpl;
}

temp_dir::~temp_dir() {
    int st = 0;
    // An empty path means that mkdtemp failed, and there is nothing to remove.
    if (!path.empty()) run_program({"rm", "-rf", path}, true, &st);
}

// had tells a variable that was unset from one that was empty. Overrides of the same variable must
// end in reverse order, as nested scopes do.
env_override::env_override(const char *n, const char *value) : name(n) {
    if (const char *v = getenv(n)) {
        had = true;
        old = v;
    }
    if (value)
        setenv(n, value, 1);
    else
        unsetenv(n);
}

env_override::~env_override() {
    if (had)
        setenv(name.c_str(), old.c_str(), 1);
    else
        unsetenv(name.c_str());
}
