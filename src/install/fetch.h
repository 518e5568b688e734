// Every download goes through curl with a fixed set of safety options:
// https only, bounded redirects, time and size limits, no user curlrc.
#pragma once

#include <string>

#include "install/https_url.h"

// -1 before curl was asked its version, 0 while unknown or old, 1 when it
// is newer than 7.83 and can report the Location header itself.
extern int curl_probe;

// Runs curl once for url into out_path. code receives curl's HTTP code
// ("000" when none), status curl's exit status (-1 when curl could not be
// run at all). With location non-null, the redirect location (absolute) is
// stored there when curl reported one. 0 when curl succeeded, the file is
// within limit and the code is 2xx; -1 otherwise, with out_path removed.
int curl_fetch(const std::string &url, const std::string &out_path, long limit, const char *netrc_path,
               bool follow, char code[4], int *status, std::string *location);

// curl_fetch with the redirect policy: without credentials curl follows up
// to 3 https redirects; with a credential file it follows none, and one
// redirect to a safe https host is fetched again without the credential.
int fetch_url(const std::string &url, const std::string &out_path, long limit, const char *netrc_path,
              char code[4], int *status);

// 1 when a credential request answered with code may be sent on to
// location without its credential.
int redirect_is_followable(const char *code, const std::string &location);

// An absolute https location for location as seen from base (which must be
// an https URL). Dot segments are left alone.
std::string resolve_location(const std::string &base, const std::string &location);

int str_ends_with(const char *text, const char *suffix);
