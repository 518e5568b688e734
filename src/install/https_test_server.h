// Test support: a real HTTPS server on 127.0.0.1 (with a CONNECT proxy
// that sends every host to it) and a recording stand-in for curl.
#pragma once

#include <string>
#include <sys/types.h>

struct https_test_server {
    std::string dir;  // cert.pem, docroot/, requests.log
    pid_t pid = -1;
    int port = 0;
    int proxy_port = 0;
};

// Makes a fresh certificate for 127.0.0.1, auth.example.test and
// cdn.example.test under dir and starts the server. 0 on success.
int https_test_server_start(https_test_server *server, const std::string &dir);
void https_test_server_stop(https_test_server *server);
// Writes docroot/rel (making folders).
void https_test_server_put(const https_test_server *server, const std::string &rel, const std::string &bytes);
std::string https_test_server_log(const https_test_server *server);
std::string https_test_server_url(const https_test_server *server, const std::string &rel);

// A curl stand-in in dir/bin: prints "curl VERSION" for --version; other
// runs append their arguments (one a line, then "--") to dir/curl.log, write
// "body" to the --output file and answer with the next line of
// dir/answers ("EXIT CODE [LOCATION]").
std::string fake_curl_install(const std::string &dir);

// Scoped temporary folder.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
};

// Sets (or with null, unsets) an environment variable until destroyed.
struct env_override {
    std::string name;
    bool had = false;
    std::string old;
    env_override(const char *name, const char *value);
    ~env_override();
};
