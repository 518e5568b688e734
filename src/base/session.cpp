/*
 * Defines the shared settings; session_reset must repeat the starting values given here.
 */
#include "base/session.h"

std::string selected_environment = "default";
bool json_output = false;
cJSON *json_document = nullptr;

void session_reset() {
    selected_environment = "default";
    json_output = false;
    json_document = nullptr;
}
