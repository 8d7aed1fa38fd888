// The store's password: hidden in every record, page, store row and console
// line, never handed to a benchmark, and still good for connecting when it
// holds an '@'. Against a real PostgreSQL server that asks for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/secrets.h"
#include "pg_server.h"
#include "store/store.h"
#include "synthetic_runs.h"

namespace fs = std::filesystem;
using namespace report_test;
using common::mask_secrets;

namespace {

TEST(MaskSecrets, HidesEveryFormOfPassword) {
    const std::pair<std::string, std::string> cases[] = {
        {"postgresql://suite:pa@ss@w0rd@/db?host=/tmp", "postgresql://suite:***@/db?host=/tmp"},
        {"postgres://u:p%40w@db.lab:5432/suite", "postgres://u:***@db.lab:5432/suite"},
        {"postgresql://u:p?w@h/db?host=/tmp/a@b", "postgresql://u:***@h/db?host=/tmp/a@b"},
        {"postgresql:///db?host=/tmp/a@b&PassWord=x%26y&port=5",
         "postgresql:///db?host=/tmp/a@b&PassWord=***&port=5"},
        {"postgresql:///db?pass%77ord=s&%70assword=t&sslpassword=k",
         "postgresql:///db?pass%77ord=***&%70assword=***&sslpassword=***"},
        {"host=/tmp password=se\\ cr dbname=x", "host=/tmp password=*** dbname=x"},
        {"host=/tmp PASSWORD = 'a b\\'c' dbname=x", "host=/tmp PASSWORD = '***' dbname=x"},
        {"PGPASSWORD=pw suite-run", "PGPASSWORD=*** suite-run"},
        {"suite-run --db 'postgresql://u:p@w@/db?host=/tmp' --out r screens",
         "suite-run --db 'postgresql://u:***@/db?host=/tmp' --out r screens"},
        {"postgresql://u:S3/cret@127.0.0.1:1/s", "postgresql://u:***@127.0.0.1:1/s"},
        {"b:MY_TOKEN=hunter2,API_SECRET=s3,DATABASE_URL=postgresql://u:pwtwo@h/db,X=1",
         "b:MY_TOKEN=***,API_SECRET=***,DATABASE_URL=postgresql://u:***@h/db,X=1"},
        {"a:aws_key=k\\,2,db_Passwd=p,GPG_PASSPHRASE=q q,Credentials=c",
         "a:aws_key=***,db_Passwd=***,GPG_PASSPHRASE=*** q,Credentials=***"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(mask_secrets(in), out) << in;
    for (const std::string plain : {"results/suite.db", "postgresql:///db?host=/tmp/a@b&user=u",
                                    "postgresql://db.lab:5432/suite", "host=/tmp dbname=s", "a=b c==d",
                                    "postgresql://h:5432/db?host=/tmp/a@b", "MONKEY=1,KEYS=2",
                                    "see http://h:80/x and a@b"})
        EXPECT_EQ(mask_secrets(plain), plain);

    nlohmann::json j = {{"command_line", "x --db postgres://u:pw@h/d"},
                        {"postgres://u:k@h", {"password=z", 3}},
                        {"settings", {{"MY_TOKEN", "t"}, {"N", "n"}}}};
    common::mask_secrets_in(j);
    EXPECT_EQ(j.dump(), R"({"command_line":"x --db postgres://u:***@h/d",)"
                        R"("postgres://u:***@h":["password=***",3],)"
                        R"("settings":{"MY_TOKEN":"***","N":"n"}})");

    // The store's password, once known, hidden as written and decoded
    // wherever it appears, also where no rule finds it.
    common::remember_secrets_of("postgresql://u:Pw%zzSecret@h/s");
    common::remember_secrets_of("host=h password='Sl\\'a%2Fsh9'");
    EXPECT_EQ(mask_secrets(R"(invalid percent-encoded token: "Pw%zzSecret")"),
              R"(invalid percent-encoded token: "***")");
    EXPECT_EQ(mask_secrets("Sl'a%2Fsh9 Sl'a/sh9 Sl\\'a%2Fsh9"), "*** *** ***");
    EXPECT_EQ(common::escape_uri_password("postgresql://u:S3/cret@127.0.0.1:1/s"),
              "postgresql://u:S3%2Fcret@127.0.0.1:1/s");

    EXPECT_EQ(common::escape_uri_password("postgresql://su:te@a:b@/db?host=/x"),
              "postgresql://su:te%40a%3Ab@/db?host=/x");
    for (const std::string kept : {"postgresql://u:p%40w@h/db", "host=/x password=a@b"})
        EXPECT_EQ(common::escape_uri_password(kept), kept);
    // Whatever address a store's error names, its message holds no password.
    EXPECT_STREQ(store::StoreError("cannot open host=h password=pw").what(),
                 "cannot open host=h password=***");
}

// Long enough that no page or image holds one by chance.
const std::string password = "Sq9vKe@Wt3mXr@Lp8zQn";
std::string leaked(const std::string& text) {
    for (const std::string piece : {"Sq9vKe", "Wt3mXr", "Lp8zQn"})
        if (text.find(piece) != std::string::npos) return piece;
    return "";
}

std::string all_rows(const std::string& url) {
    std::string text;
    for (const auto& row : store::open_db(url, false)->query("SELECT * FROM runs"))
        for (const auto& cell : row) text += cell.value_or("NULL") + "|";
    return text;
}

TEST(Secrets, NoPasswordLeavesTheToolsAndOneWithAnAtConnects) {
    store_test::PgServer server(password);
    TempDir scratch;
    store::open_db(server.url("postgres"), false)->query("CREATE DATABASE suite");
    const std::string host = server.folder();
    const std::string uri = "postgresql://suite:" + password + "@/suite?host=" + host;
    const std::string query = "postgresql:///suite?host=" + host + "&user=suite&pass%77ord=" + password;
    const std::string keywords = "host=" + host + " dbname=nosuch user=suite password='" + password + "'";
    // A stand-in that keeps the environment it was given, then runs the real program.
    const std::string bin = scratch.path("bin/screens");
    write_text(bin, "#!/bin/sh\nenv > environment.txt\nexec '" SCREENS "' \"$@\"\n");
    fs::permissions(bin, fs::perms::owner_all);
    // An older run folder whose metadata still holds the password.
    write_screens_run(scratch.path("old/screens"), {40, 41, 42});
    write_text(scratch.path("old/screens/metadata.json"),
               nlohmann::json{{"command_line", "suite-run --db '" + uri + "'"},
                              {"run", {{"problem", "no store " + keywords}}}}.dump());

    std::string console;
    const auto shell = [&](const std::string& line) {
        const auto r = sh("SUITE_DB=" + shell_quote(keywords) + " PGPASSWORD=" +
                              shell_quote(password) + " " + line, scratch);
        console += r.out + r.err;
        return r;
    };
    const auto runner = [&](const std::string& db, const std::string& out) {
        return shell(shell_quote(SUITE_RUN) + " --unattended --frames 2 --size 64x64 --bin-dir " +
                     shell_quote(scratch.path("bin")) + db + " --out " + scratch.path(out) + " screens");
    };
    const auto report = [&](const std::string& args) {
        return shell(shell_quote(SUITE_REPORT) + " " + args);
    };
    // A variant's settings reach its programs, never the runner's own connection.
    const std::string read_only = "PGOPTIONS=-c default_transaction_read_only=on";
    EXPECT_EQ(runner(" --db " + shell_quote(uri) + " --variant " + shell_quote("v:" + read_only) +
                         " --rounds 1", "run").status, 0) << console;
    // From $SUITE_DB, a database that is not there: warned about, password hidden.
    const auto unrecorded = runner("", "run-2");
    EXPECT_EQ(unrecorded.status, 1) << console;
    EXPECT_NE(unrecorded.out.find("password='***'"), std::string::npos) << unrecorded.out;
    const auto run_json = nlohmann::json::parse(read_text(scratch.path("run/run.json")));
    EXPECT_NE(run_json["command_line"].get<std::string>().find("suite:***@"), std::string::npos);

    const auto at = [&](const std::string& name) { return shell_quote(scratch.path(name)); };
    EXPECT_EQ(report(at("run") + " " + at("old") + " --html " + at("page.html") + " --json " +
                     at("page.json")).status, 0) << console;
    EXPECT_EQ(report("import " + at("old") + " --db " + shell_quote(query)).status, 0) << console;
    EXPECT_EQ(report("import " + at("old") + " --db " + shell_quote(keywords)).status, 1);
    EXPECT_EQ(report("history --db " + shell_quote(query) + " --html " + at("history.html") +
                     " --json -").status, 0) << console;
    EXPECT_NE(report("check --db " + shell_quote(uri)).status, 2) << console;
    EXPECT_EQ(report("history").status, 1) << console;  // $SUITE_DB: no such database

    EXPECT_EQ(leaked(console), "") << console;
    const std::string rows = all_rows(server.url("suite"));
    EXPECT_EQ(leaked(rows), "") << rows;
    EXPECT_EQ(count(rows, "suite:***@"), 4u) << rows;  // command line and metadata, both runs
    const std::string environment = read_text(scratch.path("run/round-1/v/screens/environment.txt"));
    EXPECT_NE(environment.find("DISPLAY="), std::string::npos);
    EXPECT_NE(environment.find(read_only), std::string::npos) << environment;
    EXPECT_EQ(environment.find("SUITE_DB"), std::string::npos) << environment;
    EXPECT_EQ(environment.find("PGPASSWORD"), std::string::npos) << environment;
    for (const auto& e : fs::recursive_directory_iterator(scratch.path()))
        if (e.is_regular_file() && e.path().string().find("/old/") == std::string::npos &&
            e.path().string().find("/bin/") == std::string::npos) {
            EXPECT_EQ(leaked(read_text(e.path())), "") << e.path();
        }
}

}  // namespace
