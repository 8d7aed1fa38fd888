// Secrets in what the tools record or print: one rule, applied to every
// command line, variant setting, database address, message and record
// before it leaves the tools; and a URI's password made readable by libpq.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace common {

// `text` with every secret replaced by "***". The rule, and no other:
// - the password of any URI's user information (scheme://user:PASSWORD@host,
//   up to the last '@' before the host, a raw '/' in it included);
// - the value of every NAME=value whose name names a secret (see
//   names_a_secret), in a URI's query (its name possibly percent-encoded), in
//   a key=value connection string (quoted or not, spaces around '=' allowed)
//   or in a list of settings separated by ',' ("\," is a comma inside a value);
// - every secret remembered by remember_secrets_of, as written and
//   percent-decoded, wherever it appears.
// A text without a secret comes back unchanged.
std::string mask_secrets(const std::string& text);

// Every string of `j`, member names included, through mask_secrets; and a
// member whose name names a secret holds "***" instead of its text.
void mask_secrets_in(nlohmann::json& j);

// A name whose value is a secret: it contains PASSWORD, PASSWD, PASSPHRASE,
// TOKEN, SECRET or CREDENTIAL, or ends in _KEY, in any case.
bool names_a_secret(const std::string& name);

// A setting's value as shown: "***" for a secret's name, else mask_secrets.
std::string masked_setting(const std::string& name, const std::string& value);

// Every secret the rule finds in `text` (a store's address, a setting written
// NAME=value), and `text` itself when `whole` is set, is hidden from now on
// wherever it appears in a text given to mask_secrets, also where no rule
// would find it (a library's message quoting a malformed address). Secrets
// shorter than 4 bytes are not searched for alone: they would hide common
// words and numbers.
void remember_secrets_of(const std::string& text, bool whole = false);

// A URI whose password holds an '@' or a '/' (which libpq would take for the
// end of the user information or of the host), with its user name and
// password percent-encoded; any other text unchanged.
std::string escape_uri_password(const std::string& uri);

}  // namespace common
