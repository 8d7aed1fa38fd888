// Passwords in database addresses: hidden wherever an address or a command
// line is shown or kept, and a URI's password made readable by libpq.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace report {

// `text` with every password replaced by "***": the password of a URI's
// user information (scheme://user:PASSWORD@host, up to the last '@' before
// the host), and the value of every key ending in "password" written
// key=value, in a URI's query (its key possibly percent-encoded) or in a
// key=value connection string (quoted or not, spaces around '=' allowed).
// A text without a password comes back unchanged.
std::string mask_secrets(const std::string& text);

// Every string of `j`, member names included, through mask_secrets.
void mask_secrets_in(nlohmann::json& j);

// A URI whose password holds an '@' (which libpq would take for the end of
// the user information), with its user name and password percent-encoded;
// any other text unchanged.
std::string escape_uri_password(const std::string& uri);

}  // namespace report
