// suite-run as an attacker or a careless user would run it: bad options,
// windows that vanish, a server killed under it, signals, reused folders,
// bytes that are not UTF-8, folders it cannot make.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "runner_tools.h"
#include "session.h"

namespace {

using e2e::read_json;
using e2e::run;
using e2e::write_script;

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The processes the runner started, read from /proc.
std::set<pid_t> children_of(pid_t pid) {
    std::set<pid_t> found;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(tasks.c_str())) {
        while (dirent* e = readdir(d)) {
            std::ifstream in(tasks + "/" + e->d_name + "/children");
            for (pid_t c; in >> c;) found.insert(c);
        }
        closedir(d);
    }
    return found;
}

// Gone, or a zombie left for a parent that does not reap.
bool ended(pid_t pid) {
    const char state = e2e::process_state(pid);
    return state == 0 || state == 'Z';
}

// The peak resident memory of a process in kB, 0 once it is gone.
long peak_kb(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string key; in >> key;)
        if (key == "VmHWM:") return in >> key ? std::stol(key) : 0;
    return 0;
}

long long size_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class RunnerHostile : public e2e::RunnerSession {
protected:
    // The runner started as a process of the test, so it can be signalled.
    std::unique_ptr<driver::Program> start_runner(const std::vector<std::string>& args) {
        driver::launch how;
        how.executable = SUITE_RUN_EXE;
        how.args = {"--unattended"};
        how.args.insert(how.args.end(), args.begin(), args.end());
        how.stdin_at_end = true;
        return std::make_unique<driver::Program>(how);
    }
};

TEST_F(RunnerHostile, BadOptionsAreUsageErrorsBeforeAnyServer) {
    for (const std::string bad :
         {"--frames abc", "--frames 0", "--frames -5", "--frames 1.5", "--repeat -3",
          "--repeat 0", "--window-timeout abc", "--hang-after 1m", "--init-timeout 0",
          "--hang-after nan", "--hang-after inf", "--size 70000x70000", "--size 0x10",
          "--size 100x", "--size 1601x100", "--frames", "--no-such-option", "nosuchprogram"}) {
        const std::string out = directory + "/never";
        const auto r = run(runner(bad + " --out '" + out + "' screens"));
        EXPECT_EQ(r.status, 2) << bad << "\n" << r.output;
        EXPECT_FALSE(contains(r.output, "Running unattended")) << bad;
        EXPECT_TRUE(contains(r.output, "--hang-after")) << "usage shown for " << bad;
        struct stat st {};
        EXPECT_NE(stat(out.c_str(), &st), 0) << bad << ": nothing may start";
    }
    // Variants: bin= twice, more than 64, a name that would act on a terminal.
    std::string many;
    for (int i = 1; i <= 65; ++i) many += " --variant v" + std::to_string(i);
    for (const std::string& bad : std::vector<std::string>{"--variant 'a:bin=/x,bin=/y'", many,
                                  "--variant \"$(printf 'a\\033]0;owned\\007:X=1')\""}) {
        const auto r = run(runner(bad + " --out '" + directory + "/never' screens"));
        EXPECT_EQ(r.status, 2) << bad.substr(0, 60) << "\n" << r.output;
        EXPECT_EQ(r.output.find('\033'), std::string::npos) << r.output;
    }
    // A program that is not there is told so, not as a window that never came.
    const auto r = run(runner("--bin-dir '" + stand_ins() + "' --out '" + directory +
                              "/run' screens"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "FAILED: screens: it could not be started")) << r.output;
}

// X errors end the program concerned, never the runner: a window destroyed
// between being found and being driven, a window far larger than the
// screen, the private server killed mid-run (the next program gets a new one).
TEST_F(RunnerHostile, XErrorsAndALostServerFailOneProgramEach) {
    const std::string bin = stand_ins();
    write_script(bin + "/cube", "exec '" WINDOW_STUB_EXE "' 'OPENGL Cube' vanish");
    write_script(bin + "/screens", "exec '" WINDOW_STUB_EXE "' 'OPENGL Screens' huge");
    // The server goes well before the 3 s without a frame could be told.
    write_script(bin + "/triangles",
                 "'" HANG_STUB_EXE "' 'OPENGL Triangles' & sleep 1\n"
                 "for p in $(cat /proc/$PPID/task/*/children); do\n"
                 "  [ \"$(cat /proc/$p/comm)\" = Xvfb ] && kill -9 $p\n"
                 "done\nwait");
    const std::string out = directory + "/run";
    const auto r = run(runner("--hang-after 3 --window-timeout 20 --bin-dir '" + bin +
                              "' --out '" + out + "' cube screens triangles cube"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "FAILED: cube: X error: BadWindow")) << r.output;
    EXPECT_TRUE(contains(r.output, "FAILED: screens: no new frame within 3 s")) << r.output;
    EXPECT_TRUE(contains(r.output, "FAILED: triangles: the X server was lost")) << r.output;
    EXPECT_TRUE(contains(r.output, "starting a new one")) << r.output;
    // The last cube ran on the new server: its window was found again.
    EXPECT_NE(r.output.find("FAILED: cube: X error: BadWindow", r.output.find("new one")),
              std::string::npos)
        << r.output;
    const auto all = read_json(out + "/run.json");
    ASSERT_EQ(all["programs"].size(), 4u) << r.output;
    for (const std::string dir : {"cube", "screens", "triangles", "cube-2"}) {
        EXPECT_TRUE(read_json(out + "/" + dir + "/metadata.json").is_object()) << dir;
        EXPECT_EQ(e2e::read_lines(out + "/" + dir + "/exit-status.txt").size(), 1u) << dir;
    }
    EXPECT_EQ(e2e::read_lines(out + "/cube/console.txt").at(0), "It spent: 0 Secs to Initialize.");
}

// Stopped by a signal: the current program ended, its records and run.json
// written, the run marked interrupted, exit 128 + signal, nothing left over.
// Killed outright: its program and X server end with it.
TEST_F(RunnerHostile, SignalsLeaveRecordsAndNoProcessBehind) {
    const std::string bin = stand_ins();
    write_script(bin + "/cube", "echo started; exec '" HANG_STUB_EXE "' 'OPENGL Cube'");
    for (const int signal : {SIGTERM, SIGINT, SIGKILL}) {
        const std::string out = directory + "/run-" + std::to_string(signal);
        auto runner = start_runner({"--hang-after", "600", "--bin-dir", bin, "--out", out,
                                    "cube", "cube"});
        ASSERT_GE(runner->wait_for_line("== cube", 60), 0) << runner->error_text();
        std::set<pid_t> started;
        for (double end = driver::now() + 30; started.size() < 2 && driver::now() < end;
             usleep(100000))
            started = children_of(runner->pid());
        ASSERT_EQ(started.size(), 2u) << "program and X server";
        sleep(2);  // well into waiting for frames
        runner->kill_now(signal);
        const auto status = runner->wait_exit(60);
        ASSERT_TRUE(status);
        for (pid_t p : started) {
            const double until = driver::now() + 10;
            while (!ended(p) && driver::now() < until) usleep(100000);
            EXPECT_TRUE(ended(p)) << "process " << p << " outlived the runner (signal "
                                  << signal << ")";
        }
        if (signal == SIGKILL) {
            EXPECT_EQ(*status, -SIGKILL);
            continue;
        }
        EXPECT_EQ(*status, 128 + signal);
        const auto all = read_json(out + "/run.json");
        ASSERT_TRUE(all.is_object()) << signal;
        EXPECT_TRUE(all.value("interrupted", false));
        ASSERT_EQ(all["programs"].size(), 1u) << "the second cube never started";
        const auto meta = read_json(out + "/cube/metadata.json");
        EXPECT_TRUE(meta["run"].value("interrupted", false));
        EXPECT_TRUE(contains(meta["run"].value("problem", ""), "interrupted by signal " +
                                                                   std::to_string(signal)));
        EXPECT_EQ(e2e::read_lines(out + "/cube/console.txt").at(0), "started");
        EXPECT_EQ(e2e::read_lines(out + "/cube/exit-status.txt").size(), 1u);
    }
}

// A Latin-1 byte in the run folder's name and in the program's standard
// error, and the sync to the refresh kept: valid JSON with U+FFFD, and no
// switch set in the program's environment. Of the files the program made,
// the newest is its results file, wherever the listing puts it.
TEST_F(RunnerHostile, InvalidUtf8IsReplacedAndVsyncKept) {
    const std::string bin = stand_ins();
    write_script(bin + "/screens",
                 "printf 'caf\\351 au lait\\n' >&2; echo 1 >results_screens_mine.txt; "
                 "touch -d 2001-01-01 results_screens_zz.txt results_screens_00.txt; "
                 "tr '\\0' '\\n' </proc/$$/environ | "
                 "grep -c 'vblank_mode\\|__GL_SYNC'; exit 3");
    // A Latin-1 byte and a terminal's escape sequence (retitling it) in --out.
    const std::string out = directory + "/run-\xe9t\xe9\x1b]0;x\x07";
    const auto r = run(runner("--vsync --bin-dir '" + bin + "' --out '" + out + "' screens"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_EQ(r.output.find('\x1b'), std::string::npos) << "a raw escape reached the terminal";
    std::ifstream in(out + "/screens/metadata.json");
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto meta = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(meta.is_object()) << text.substr(0, 300);
    EXPECT_EQ(meta["run"].value("stderr_first_line", ""), "caf\xef\xbf\xbd au lait");
    EXPECT_TRUE(contains(meta.value("command_line", ""), "run-\xef\xbf\xbdt\xef\xbf\xbd"));
    EXPECT_EQ(meta["run"].value("exit_status", 0), 3);
    EXPECT_EQ(meta["run"].value("results_file", ""), "results_screens_mine.txt");
    EXPECT_TRUE(meta["vsync"].value("kept", false));
    EXPECT_TRUE(meta["vsync"]["set"].empty());
    EXPECT_EQ(e2e::read_lines(out + "/screens/console.txt").at(0), "0");
    EXPECT_TRUE(read_json(out + "/run.json").is_object());
}

// A program folder that cannot be made mid-suite (the stand-in takes the
// write permission of its run folder away; the runner runs as nobody, since
// root ignores permissions): reported, the rest run, run.json written.
TEST_F(RunnerHostile, UncreatableProgramFolderIsReportedAndTheRunGoesOn) {
    const std::string bin = stand_ins();
    write_script(bin + "/cube", "chmod 555 ..; echo done");
    write_script(bin + "/screens", "echo ran");
    const std::string top = directory + "/mine";
    ASSERT_EQ(mkdir(top.c_str(), 0777), 0);
    ASSERT_EQ(chmod(top.c_str(), 0777), 0);
    const std::string out = top + "/run";
    const auto r = run("runuser -u nobody -- env " +
                       runner("--window-timeout 3 --repeat 2 --bin-dir '" + bin + "' --out '" +
                              out + "' cube screens"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "FAILED: screens: cannot create " + out +
                                       "/rep-1/screens: Permission denied"))
        << r.output;
    const auto all = read_json(out + "/run.json");
    ASSERT_EQ(all["programs"].size(), 4u) << r.output;
    EXPECT_TRUE(contains(all["programs"][3].value("problem", ""), "Permission denied"));
    EXPECT_EQ(e2e::read_lines(out + "/rep-2/cube/console.txt").at(0), "done");
    for (const std::string rep : {"/rep-1", "/rep-2"}) chmod((out + rep).c_str(), 0755);
}

// A program that floods its output: 70 KB of standard error on one line and
// 300 MB more, then the real program; another whose console passes the cap.
// Kept are the first of each with what was dropped counted, the runner's
// memory stays far below the flood, and the report reads the run whole.
TEST_F(RunnerHostile, FloodedOutputIsCappedAndTheRunStaysReadable) {
    const std::string bin = stand_ins();
    const long long flood = 300000000, line = 70000;
    write_script(bin + "/screens", "head -c " + std::to_string(line) +
                                       " /dev/zero | tr '\\0' x >&2; head -c " +
                                       std::to_string(flood) + " /dev/zero >&2; exec '" SCREENS_EXE
                                       "'");
    write_script(bin + "/cube", "yes 0123456789abcdef | head -c 40000000; exec sleep 600");
    const std::string out = directory + "/run";
    auto runner = start_runner(
        {"--frames", "2", "--size", "100x100", "--bin-dir", bin, "--out", out, "screens", "cube"});
    long peak = 0;
    std::optional<int> status;
    for (double end = driver::now() + 300; !status && driver::now() < end;) {
        peak = std::max(peak, peak_kb(runner->pid()));
        status = runner->wait_exit(0.2);
    }
    ASSERT_EQ(status, 1) << runner->error_text();
    EXPECT_LT(peak * 1024, flood / 2) << "the runner kept the flood in memory";
    const auto meta = read_json(out + "/screens/metadata.json")["run"];
    EXPECT_EQ(meta.value("problem", "?"), "");
    EXPECT_LT(meta.value("stderr_first_line", "").size(), std::size_t(line) / 50);
    EXPECT_TRUE(meta.value("stderr_first_line_cut", false));
    const long long kept = size_of(out + "/screens/stderr.txt");
    EXPECT_LT(kept, flood / 100);
    EXPECT_GE(kept + meta.value("stderr_bytes_not_kept", 0LL), flood + line);
    const auto report = run("'" SUITE_REPORT_EXE "' '" + out + "' --json '" + directory + "/r.json'");
    EXPECT_FALSE(contains(report.output, "metadata.json")) << report.output;
    const auto runs = read_json(directory + "/r.json")["runs"];
    ASSERT_EQ(runs.size(), 1u) << report.output;
    EXPECT_FALSE(runs[0]["metadata"]["gl"].value("renderer", "").empty()) << "run unlabelled";

    const auto cube = read_json(out + "/cube/metadata.json")["run"];
    EXPECT_TRUE(contains(cube.value("problem", ""), "console output passed")) << cube.dump();
    EXPECT_GT(cube.value("console_bytes_not_kept", 0LL), 0);
    EXPECT_LT(size_of(out + "/cube/console.txt"), 40000000);
    EXPECT_GE(runner->wait_for_line("FAILED: cube: its console output passed", 0), 0);
}

// A descendant that leaves the program's group (setsid) and keeps its
// output open: the runner finishes long before it would end, ends it and
// records it; the folder given with a trailing slash is the folder used.
TEST_F(RunnerHostile, DescendantOutsideTheGroupIsEnded) {
    const std::string bin = stand_ins();
    const int lasting = 241;
    write_script(bin + "/screens", "setsid sleep " + std::to_string(lasting) + " & echo $! >'" +
                                       directory + "/stray'; exec '" SCREENS_EXE "'");
    const std::string out = directory + "/run-a";
    const double started = driver::now();
    const auto r = run(runner("--frames 2 --size 100x100 --bin-dir '" + bin + "' --out '" + out +
                              "/' screens"));
    EXPECT_LT(driver::now() - started, lasting / 2) << r.output;
    EXPECT_EQ(r.status, 0) << r.output;
    const pid_t stray = std::stoi(e2e::read_text(directory + "/stray"));
    EXPECT_TRUE(ended(stray));
    const auto meta = read_json(out + "/screens/metadata.json")["run"];
    EXPECT_EQ(meta["strays_ended"], nlohmann::json::array({stray})) << meta.dump();
    EXPECT_TRUE(read_json(out + "/run.json").is_object());
}

// A stand-in that starts a detached daemon (setsid, its output closed,
// SIGTERM ignored) and runs the real program without exec: the program's CPU
// time is its whole tree's, and the daemon comes back to the runner and is
// ended and listed.
TEST_F(RunnerHostile, WrapperTreeIsTheProgramAndItsDaemonIsEnded) {
    const std::string bin = stand_ins(), daemon_file = directory + "/daemon";
    write_script(bin + "/screens",
                 "setsid sh -c 'trap \"\" TERM; exec sleep 600' </dev/null >/dev/null 2>&1 &\n"
                 "echo $! >'" + daemon_file + "'\n'" SCREENS_EXE "'");
    const std::string out = directory + "/run";
    const auto r = run(runner("--frames 3 --bin-dir '" + bin + "' --out '" + out + "' screens"));
    EXPECT_EQ(r.status, 0) << r.output;
    const pid_t daemon = std::stoi(e2e::read_text(daemon_file));
    for (const double end = driver::now() + 10; !ended(daemon) && driver::now() < end;)
        usleep(100000);
    EXPECT_TRUE(ended(daemon)) << "the detached daemon outlived the runner";
    kill(daemon, SIGKILL);
    const auto meta = read_json(out + "/screens/metadata.json")["run"];
    EXPECT_TRUE(contains(meta["strays_ended"].dump(), std::to_string(daemon))) << meta.dump();
    const auto& cpu = meta["load"]["measured"]["program_cpu_ms_per_frame"];
    EXPECT_GT(cpu.value("user", 0.0) + cpu.value("system", 0.0), 0) << meta["load"].dump();
}

// A stop while Xvfb starts (a stand-in that never tells its display) and a
// stop during the closing summary (a stand-in summary beside a copy of the
// runner): either way run.json says interrupted, and the exit is 128 + 15.
TEST_F(RunnerHostile, StopsAtTheRunsEdgesAreRecorded) {
    const std::string bin = stand_ins(), inst = directory + "/inst";
    ASSERT_EQ(mkdir(inst.c_str(), 0755), 0);
    write_script(bin + "/Xvfb", "echo started >'" + directory + "/xvfb'; exec sleep 600");
    write_script(bin + "/screens", "exit 0");
    std::filesystem::copy_file(SUITE_RUN_EXE, inst + "/suite-run");
    chmod((inst + "/suite-run").c_str(), 0755);
    write_script(inst + "/suite-report", "echo summary-started; exec sleep 20");
    const std::string path = std::getenv("PATH");
    for (const std::string edge : {"xvfb", "summary"}) {
        driver::launch how;
        how.executable = edge == "summary" ? inst + "/suite-run" : SUITE_RUN_EXE;
        how.args = {"--unattended", "--window-timeout", "1", "--bin-dir", bin, "--out",
                    directory + "/run-" + edge, "screens"};
        how.stdin_at_end = true;
        if (edge == "xvfb") setenv("PATH", (bin + ":" + path).c_str(), 1);
        driver::Program runner(how);
        setenv("PATH", path.c_str(), 1);
        for (const double end = driver::now() + 60; driver::now() < end; usleep(100000))
            if (edge == "xvfb" ? std::filesystem::exists(directory + "/xvfb")
                               : runner.wait_for_line("summary-started", 0) >= 0)
                break;
        runner.kill_now(SIGTERM);
        EXPECT_EQ(runner.wait_exit(60), 128 + SIGTERM) << edge << "\n" << runner.error_text();
        const auto all = read_json(directory + "/run-" + edge + "/run.json");
        ASSERT_TRUE(all.is_object()) << edge;
        EXPECT_TRUE(all.value("interrupted", false)) << edge;
    }
}

// A disk that fills under the run: each record is whole or absent, never
// an empty or short file, and no temporary file is left.
TEST_F(RunnerHostile, FullDiskLeavesNoPartialRecord) {
    const std::string disk = directory + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    if (run("mount -t tmpfs -o size=256k tmpfs '" + disk + "'").status != 0)
        GTEST_SKIP() << "no tmpfs could be mounted";
    struct unmount {
        std::string at;
        ~unmount() { run("umount -l '" + at + "'"); }
    } mounted{disk};
    const std::string bin = stand_ins();
    write_script(bin + "/screens", "head -c 1000000 /dev/zero >../../fill; echo filled");
    const auto r = run(runner("--window-timeout 3 --bin-dir '" + bin + "' --db '" + directory +
                              "/suite.db' --out '" + disk + "/run' screens"));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(contains(r.output, "No space left on device")) << r.output;
    int records = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(disk)) {
        const std::string name = f.path().filename();
        EXPECT_NE(name[0], '.') << "temporary file left: " << f.path();
        if (f.path().extension() == ".json") {
            ++records;
            EXPECT_TRUE(read_json(f.path()).is_object()) << f.path();
        }
        if (f.is_regular_file() && name != "fill") {
            EXPECT_GT(f.file_size(), 0u) << f.path();
        }
    }
    EXPECT_EQ(records, 0) << "nothing can be written on a full disk";
}

// Secrets in variant values, a program that forges the runner's files in its
// folder, and one whose wrapper changes its GL on the way. No secret in any
// file (the store included) or line; the store keeps the runner's record,
// the report says the folder was changed and the GL not verified.
TEST_F(RunnerHostile, SecretsForgedFilesAndTheProgramsOwnGl) {
    const std::string bin = stand_ins(), forger = directory + "/forger";
    mkdir(forger.c_str(), 0755);
    // Without exec: the program that draws is the wrapper's child.
    write_script(bin + "/screens", "GALLIUM_DRIVER=softpipe '" SCREENS_EXE "' \"$@\"");
    write_script(forger + "/screens",
                 "echo '{\"machine\":{\"host\":\"forged-host\"},\"gl\":{\"renderer\":\"ForgedGPU\"}}'"
                 " > metadata.json\nprintf 'frame,printed_ms,runner_interval_us\\n1,1,1\\n' > frames.csv\n"
                 "exec '" SCREENS_EXE "' \"$@\"");
    const std::string out = directory + "/run", db = directory + "/s.db";
    const auto r = run(runner(
        "screens --variant 'a:MY_TOKEN=hunter2xyz,API_SECRET=s3cr3tval,"
        "DATABASE_URL=postgresql://u:pwtwo77@h/db,X=a\\,b' --variant 'wrapped:bin=" + bin +
        "' --variant 'forged:bin=" + forger + "' --frames 2 --size 64x64 --rounds 1 --out '" +
        out + "' --db '" + db + "'"));
    EXPECT_EQ(r.status, 1) << r.output;  // the forger's folder took the runner's file names
    // Stores' passwords with a '/' (taken as it is), and one libpq quotes as malformed.
    std::string console;
    for (const std::string url : {"postgresql://u:S3/cret9x@127.0.0.1:1/s",
                                  "postgresql://u:Pw%zzSecret9@127.0.0.1:1/s"}) {
        console += run(runner("screens --frames 1 --size 64x64 --out '" + directory + "/run" +
                              std::to_string(console.size()) + "' --db '" + url + "'")).output;
        console += run("'" SUITE_REPORT_EXE "' history --db '" + url + "'").output;
    }
    EXPECT_TRUE(contains(console, "invalid percent-encoded token")) << console;
    const auto leaked = [](const std::string& text) {
        for (const char* secret : {"hunter2xyz", "s3cr3tval", "pwtwo77", "cret9x", "zzSecret9"})
            if (contains(text, secret)) return std::string(secret);
        return std::string();
    };
    EXPECT_EQ(leaked(r.output + console), "") << r.output << console;
    for (const auto& e : std::filesystem::recursive_directory_iterator(directory))
        if (e.is_regular_file()) {
            EXPECT_EQ(leaked(e2e::read_text(e.path())), "") << e.path();
        }
    const auto a = read_json(out + "/round-1/a/screens/metadata.json");
    EXPECT_EQ(a["variant"]["settings"].value("X", ""), "a,b");
    EXPECT_EQ(a["variant"]["settings"].value("DATABASE_URL", ""), "postgresql://u:***@h/db");
    EXPECT_TRUE(a["run"].value("gl_verified", false)) << a["run"].dump();
    const auto wrapped = read_json(out + "/round-1/wrapped/screens/metadata.json");
    EXPECT_FALSE(wrapped["run"].value("gl_verified", true));
    EXPECT_EQ(wrapped["run"]["gl_environment"].value("GALLIUM_DRIVER", ""), "softpipe");

    // The store holds the runner's record of the forger's run: its host, its variant.
    const auto h = run("'" SUITE_REPORT_EXE "' history --db '" + db + "' --json -");
    EXPECT_FALSE(contains(h.output, "forged-host") || contains(h.output, "ForgedGPU")) << h.output;
    EXPECT_TRUE(contains(h.output, "\"forged\"")) << h.output;
    EXPECT_TRUE(contains(h.output, " (not verified)")) << h.output;
    const auto report = run("'" SUITE_REPORT_EXE "' '" + out + "'");
    EXPECT_TRUE(contains(report.output, "its folder was changed after the run: frames.csv, "
                                        "metadata.json not as the runner wrote")) << report.output;
    EXPECT_TRUE(contains(report.output, "its GL was not verified: GALLIUM_DRIVER=softpipe in the "
                                        "program, unset when probed")) << report.output;
    // Only the forger's folder.
    EXPECT_EQ(report.output.find("changed after the run"), report.output.rfind("changed after the run"));
}

// A stop during the variants' GL probes ends them: run.json tells which
// were not probed.
TEST_F(RunnerHostile, StopDuringTheProbesEndsThem) {
    std::vector<std::string> args = {"screens", "--out", directory + "/run"};
    for (int i = 1; i <= 64; ++i) args.push_back("--variant=v" + std::to_string(i));
    auto runner = start_runner(args);
    // Its X server is up and the probes, 0.03 to 0.1 s each, have begun.
    for (double end = driver::now() + 60; children_of(runner->pid()).empty() && driver::now() < end;)
        usleep(20000);
    sleep(1);
    runner->kill_now(SIGTERM);
    const auto status = runner->wait_exit(120);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 128 + SIGTERM);
    const auto all = read_json(directory + "/run/run.json");
    ASSERT_TRUE(all.is_object());
    EXPECT_NE(all.dump().find("not probed: stopped"), std::string::npos) << all.dump().substr(0, 500);
    EXPECT_EQ(all["programs"].size(), 0u);
}

}  // namespace
