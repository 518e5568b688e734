// The plain https URLs that trust files and provider indexes may name.
#pragma once

// 1 for "https://" followed by a host and path of letters, digits and
// . / _ % ~ : - only (no query, fragment, blank or user information
// separator), at most 2048 characters, else 0.
int is_plain_https_url(const char *text);
