// Launcher of every GoogleTest executable: CTest runs each registered case as
//   vek_test_runner EXE --gtest_filter=Suite.Case [other arguments]
//
// Plain runs (no VEK_TEST_BATCH_DIR in the environment): the case runs alone in
// its own process, exactly as asked.
//
// Batch runs (scripts/test.sh sets VEK_TEST_BATCH_DIR): starting a sanitizer
// process costs far more than most cases, so the cases of each executable are
// split into shards (case i of n goes to shard i mod shards) and each shard runs
// once, in one process. With VEK_TEST_SEED (1 to 99999; scripts/test.sh picks one
// per run and prints it) the cases are first put in an order drawn from the seed
// before they are dealt to the shards, and each shard runs its cases shuffled by
// GoogleTest with the same seed: a case that leans on what an earlier case left
// behind fails, and the same seed deals and orders the same cases again. The
// launcher of a case then reports that case's own result and output from the
// shard's log:
// - a case that passed, failed or was skipped reports just that;
// - a case inside which the process died (sanitizer report, abort, time-out)
//   fails with the end of the log;
// - a case the shard never reached (the process died earlier) runs alone, once;
// - a shard process that fails after all its cases passed (a leak report at
//   exit, a crash in tear-down) fails every case of the shard;
// - a test suite that failed outside its cases (its set-up or tear-down, or the test
//   main's check after it) fails each of its cases in the shard.
// A case that fails or dies in a shard also prints the command line that runs its
// shard again in the same order. Nothing is ever run again to get a pass.
//
//   vek_test_runner --shards EXE           prints the shard count of EXE
//   vek_test_runner --run-shard EXE INDEX  runs one shard (scripts/test.sh)
//
// Built without sanitizers: it runs once per case and must start fast.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <stdint.h>

#include <string>
#include <utility>
#include <vector>

namespace {

int ShardSize()
{
    const char* s = getenv("VEK_TEST_SHARD_SIZE");
    int n = s ? atoi(s) : 0;
    return n > 0 ? n : 24;
}

// The run's order seed, 0 for none (listing order). GoogleTest takes 1 to 99999.
int Seed()
{
    const char* s = getenv("VEK_TEST_SEED");
    if (!s || !*s) return 0;
    char* end = nullptr;
    long n = strtol(s, &end, 10);
    if (*end != '\0' || n < 1 || n > 99999) {
        fprintf(stderr, "vek_test_runner: VEK_TEST_SEED=%s is not a number from 1 to 99999\n", s);
        exit(2);
    }
    return (int)n;
}

// A shard may hold several whole-program cases (the room walks and the battle flights
// of the window tests), each of which takes up to a quarter of an hour under the
// sanitizers on a loaded machine: a shard is given time for three of them.
int ShardTimeoutSeconds()
{
    const char* s = getenv("VEK_TEST_SHARD_TIMEOUT");
    int n = s ? atoi(s) : 0;
    return n > 0 ? n : 2700;
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string BatchDirOf(const std::string& exe)
{
    return std::string(getenv("VEK_TEST_BATCH_DIR")) + "/" + BaseName(exe);
}

bool ReadFile(const std::string& path, std::string* out)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    out->clear();
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
    fclose(f);
    return true;
}

bool WriteFile(const std::string& path, const std::string& text)
{
    std::string tmp = path + ".tmp";
    FILE* f = fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = (fclose(f) == 0) && ok;
    return ok && rename(tmp.c_str(), path.c_str()) == 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// An exclusive lock held for the life of the object.
struct Lock {
    int fd = -1;
    explicit Lock(const std::string& path)
    {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~Lock()
    {
        if (fd >= 0) close(fd);
    }
};

// Runs argv with stdout and stderr into `log_path` (or inherited when empty),
// with `env_add` ("NAME=value") added; returns the exit status (128 + signal
// when killed), killing the process after `timeout_s` seconds.
int Run(const std::vector<std::string>& args, const std::string& log_path,
    const std::vector<std::string>& env_add, int timeout_s)
{
    pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        setpgid(0, 0);
        if (!log_path.empty()) {
            int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0) _exit(127);
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        for (const std::string& e : env_add) putenv(strdup(e.c_str()));
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    time_t start = time(nullptr);
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) return 127;
        if (timeout_s > 0 && time(nullptr) - start > timeout_s) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return 128 + SIGKILL;
        }
        struct timespec ts = {0, 20 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 127;
}

// The executable's cases in listing order (cached in the batch folder).
std::vector<std::string> Cases(const std::string& exe)
{
    std::string dir = BatchDirOf(exe);
    mkdir(dir.c_str(), 0755);
    std::string path = dir + "/cases";
    std::string text;
    if (!ReadFile(path, &text)) {
        Lock lock(dir + "/cases.lock");
        if (!ReadFile(path, &text)) {
            std::string listing_path = dir + "/listing";
            Run({exe, "--gtest_list_tests"}, listing_path, {}, 120);
            std::string listing;
            ReadFile(listing_path, &listing);
            std::string suite;
            text.clear();
            for (const std::string& line : Lines(listing)) {
                if (line.empty()) continue;
                if (line[0] != ' ') {
                    suite = line.substr(0, line.find(' '));
                } else if (line.size() > 2 && line[1] == ' ' && line[2] != ' ') {
                    std::string name = line.substr(2);
                    name = name.substr(0, name.find(' '));
                    text += suite + name + "\n";
                }
            }
            WriteFile(path, text);
        }
    }
    return Lines(text);
}

int ShardCount(size_t cases)
{
    size_t size = (size_t)ShardSize();
    return cases == 0 ? 1 : (int)((cases + size - 1) / size);
}

// The cases in the order they are dealt to the shards: the listing order without a
// seed, else a shuffle drawn from the seed alone (the same on every machine and
// library: a fixed generator, not the standard library's distributions).
std::vector<std::string> DealOrder(std::vector<std::string> cases, int seed)
{
    if (seed == 0) return cases;
    uint64_t state = (uint64_t)seed * 0x9E3779B97F4A7C15ull;
    auto next = [&state]() {
        // splitmix64
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (size_t i = cases.size(); i > 1; --i) {
        size_t j = (size_t)(next() % i);
        std::swap(cases[i - 1], cases[j]);
    }
    return cases;
}

// The cases of one shard, as a GoogleTest filter.
std::string ShardFilter(const std::vector<std::string>& cases, int index, int seed)
{
    const std::vector<std::string> dealt = DealOrder(cases, seed);
    const size_t shards = (size_t)ShardCount(cases.size());
    std::string filter;
    for (size_t i = (size_t)index; i < dealt.size(); i += shards) {
        if (!filter.empty()) filter += ":";
        filter += dealt[i];
    }
    return filter;
}

// The shard a case is dealt to, or -1 when it is not a case of the executable.
int ShardOf(const std::vector<std::string>& cases, const std::string& name, int seed)
{
    const std::vector<std::string> dealt = DealOrder(cases, seed);
    for (size_t i = 0; i < dealt.size(); ++i)
        if (dealt[i] == name) return (int)(i % (size_t)ShardCount(cases.size()));
    return -1;
}

// The arguments a shard runs with after the executable.
std::vector<std::string> ShardArguments(const std::string& filter, int seed)
{
    std::vector<std::string> args = {"--gtest_filter=" + filter, "--gtest_also_run_disabled_tests"};
    if (seed != 0) {
        args.push_back("--gtest_shuffle");
        args.push_back("--gtest_random_seed=" + std::to_string(seed));
    }
    return args;
}

// Holds one of the run's X servers (listed in the batch folder) on `fd`.
std::string TakeDisplay(int* fd)
{
    std::string list;
    if (!ReadFile(std::string(getenv("VEK_TEST_BATCH_DIR")) + "/displays", &list)) return "";
    std::vector<std::string> displays = Lines(list);
    if (displays.empty()) return "";
    for (;;) {
        for (const std::string& d : displays) {
            if (d.empty()) continue;
            std::string path = std::string(getenv("VEK_TEST_BATCH_DIR")) + "/display" + d.substr(1) + ".lock";
            int lfd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            if (lfd < 0) continue;
            if (flock(lfd, LOCK_EX | LOCK_NB) == 0) {
                *fd = lfd;
                return d;
            }
            close(lfd);
        }
        struct timespec ts = {0, 200 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void RunShard(const std::string& exe, int index)
{
    std::vector<std::string> cases = Cases(exe);
    std::string dir = BatchDirOf(exe);
    std::string rc_path = dir + "/shard" + std::to_string(index) + ".rc";
    if (FileExists(rc_path)) return;
    Lock lock(dir + "/shard" + std::to_string(index) + ".lock");
    if (FileExists(rc_path)) return;
    const int seed = Seed();
    const std::string filter = ShardFilter(cases, index, seed);
    std::string log_path = dir + "/shard" + std::to_string(index) + ".log";
    int rc = 0;
    if (filter.empty()) {
        WriteFile(log_path, "");
    } else {
        int display_fd = -1;
        std::vector<std::string> env;
        if (EndsWith(BaseName(exe), "_display_tests")) {
            std::string d = TakeDisplay(&display_fd);
            if (!d.empty()) env.push_back("DISPLAY=" + d);
        }
        std::vector<std::string> args = {exe};
        for (const std::string& a : ShardArguments(filter, seed)) args.push_back(a);
        rc = Run(args, log_path, env, ShardTimeoutSeconds());
        if (display_fd >= 0) close(display_fd);
    }
    WriteFile(rc_path, std::to_string(rc) + "\n");
}

[[noreturn]] void RunAlone(char** argv)
{
    execv(argv[0], argv);
    fprintf(stderr, "vek_test_runner: cannot start %s: %s\n", argv[0], strerror(errno));
    exit(127);
}

bool StartsWith(const std::string& s, const std::string& head)
{
    return s.compare(0, head.size(), head) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    // A seed GoogleTest would not take ends the batch run before anything runs.
    if (getenv("VEK_TEST_BATCH_DIR")) Seed();
    if (argc >= 3 && strcmp(argv[1], "--shards") == 0) {
        if (!getenv("VEK_TEST_BATCH_DIR")) return 2;
        printf("%d\n", ShardCount(Cases(argv[2]).size()));
        return 0;
    }
    if (argc >= 4 && strcmp(argv[1], "--run-shard") == 0) {
        if (!getenv("VEK_TEST_BATCH_DIR")) return 2;
        RunShard(argv[2], atoi(argv[3]));
        return 0;
    }
    if (argc < 2) {
        fprintf(stderr, "usage: vek_test_runner EXE [arguments]\n");
        return 2;
    }
    char** child = argv + 1;
    std::string exe = argv[1];
    std::string case_name;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--gtest_list_tests") == 0) RunAlone(child);
        if (StartsWith(argv[i], "--gtest_filter=")) case_name = argv[i] + strlen("--gtest_filter=");
    }
    if (!getenv("VEK_TEST_BATCH_DIR") || case_name.empty()
        || case_name.find_first_of("*?:") != std::string::npos || case_name[0] == '-') {
        RunAlone(child);
    }

    std::vector<std::string> cases = Cases(exe);
    const int seed = Seed();
    const int shard = ShardOf(cases, case_name, seed);
    if (shard < 0) RunAlone(child);
    RunShard(exe, shard);
    // How to run the shard again in the same order, for a case that failed in it.
    auto print_repeat = [&]() {
        std::string line = "vek_test_runner: shard " + std::to_string(shard) + " of " + exe;
        line += seed ? ", order seed " + std::to_string(seed) + " (VEK_TEST_SEED)" : ", listing order";
        line += "; the same cases in the same order:\n  " + exe;
        for (const std::string& a : ShardArguments(ShardFilter(cases, shard, seed), seed)) line += " '" + a + "'";
        printf("%s\n", line.c_str());
    };

    std::string dir = BatchDirOf(exe);
    std::string rc_text, log;
    ReadFile(dir + "/shard" + std::to_string(shard) + ".rc", &rc_text);
    ReadFile(dir + "/shard" + std::to_string(shard) + ".log", &log);
    int rc = atoi(rc_text.c_str());
    std::vector<std::string> lines = Lines(log);

    // The case's own lines, from its RUN line to its result line.
    const std::string run = "[ RUN      ] " + case_name;
    size_t first = 0;
    while (first < lines.size() && lines[first] != run) ++first;
    if (first == lines.size()) {
        if (rc != 0)
            printf("vek_test_runner: the shard process ended (status %d) before this case ran; running it alone\n", rc);
        fflush(stdout);
        RunAlone(child);
    }
    enum { Died, Ok, Skipped, Failed } result = Died;
    size_t last = first;
    for (; last < lines.size(); ++last) {
        const std::string& l = lines[last];
        if (StartsWith(l, "[       OK ] " + case_name + " (")) { result = Ok; break; }
        if (StartsWith(l, "[  SKIPPED ] " + case_name + " (")) { result = Skipped; break; }
        if (StartsWith(l, "[  FAILED  ] " + case_name + " (")) { result = Failed; break; }
    }
    for (size_t i = first; i <= last && i < lines.size(); ++i) printf("%s\n", lines[i].c_str());

    if (result == Died) {
        printf("vek_test_runner: the process ended inside this case (status %d)\n", rc);
        print_repeat();
        return 1;
    }
    if (result == Failed) {
        print_repeat();
        return 1;
    }
    // GoogleTest lists a suite that failed outside its cases by the suite's name; the
    // lines after its last case, up to its closing line, say why.
    const std::string suite = case_name.substr(0, case_name.find('.'));
    const std::string suite_failed = "[  FAILED  ] " + suite + ": SetUpTestSuite or TearDownTestSuite";
    for (const std::string& l : lines) {
        if (l != suite_failed) continue;
        printf("vek_test_runner: this case passed, but its test suite failed outside its cases:\n");
        size_t end = last;
        while (end < lines.size() && !(StartsWith(lines[end], "[----------] ")
                                       && lines[end].find(" from " + suite + " (") != std::string::npos))
            ++end;
        size_t from = end;
        while (from > last && !StartsWith(lines[from - 1], "[       OK ] ") && !StartsWith(lines[from - 1], "[  FAILED  ] ")
               && !StartsWith(lines[from - 1], "[  SKIPPED ] "))
            --from;
        for (size_t i = from; i < end && i < lines.size(); ++i) printf("%s\n", lines[i].c_str());
        printf("%s\n", suite_failed.c_str());
        print_repeat();
        return 1;
    }
    if (rc != 0) {
        // A failed case or a crash explains a failed status; a status that
        // nothing explains came after the last case.
        bool any_failed = false, all_ran = false;
        size_t summary = lines.size();
        for (size_t i = 0; i < lines.size(); ++i) {
            if (StartsWith(lines[i], "[  FAILED  ]")) any_failed = true;
            if (StartsWith(lines[i], "[==========] ") && EndsWith(lines[i], " ran.") == false
                && lines[i].find(" ran. (") != std::string::npos) {
                all_ran = true;
                summary = i;
            }
        }
        if (!any_failed && all_ran) {
            printf("vek_test_runner: this case passed, but its shard process (%s, shard %d) failed with status %d "
                   "after its cases; the end of the shard's output:\n",
                BaseName(exe).c_str(), shard, rc);
            size_t from = summary;
            if (lines.size() > from + 80) from = lines.size() - 80;
            for (size_t i = from; i < lines.size(); ++i) printf("%s\n", lines[i].c_str());
            print_repeat();
            return 1;
        }
    }
    return 0;
}
