// The long run of the mutation fuzzer (scripts/fuzz): mutates the seed files of each format family, SVG drawings
// and the clipboard payloads for a given CPU time per family, and keeps every input that crashes, hangs or gets a
// malformed answer in the keep folder. Not part of the test suite; the CI test runs the same fuzzer briefly.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#if __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define MOODQUILT_HAS_SANITIZER_CALLBACK 1
#endif

#include "support/decode_seeds.hpp"
#include "support/mutation_fuzzer.hpp"

namespace {

namespace fs = std::filesystem;

// Real time allowed for one input, unlike the processor time that limits a family; an input that
// sleeps or waits is caught too.
constexpr unsigned kHangSeconds = 30;

// The input being tried, for the crash and hang handlers; they may only use async-signal-safe calls.
const support::FuzzBytes* current_input = nullptr;
// A fixed array filled in advance, because a handler must not allocate or build strings. While it
// is empty there is nowhere to write.
char current_path[4096] = {};

// Does nothing between inputs, when current_input is null. Otherwise it writes in a loop, since
// write may take only part of the bytes, and gives up at the first error.
void keep_current_input() {
    if (!current_input || current_path[0] == '\0') return;
    const int fd = ::open(current_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < current_input->size()) {
        const ssize_t wrote = ::write(fd, current_input->data() + done, current_input->size() - done);
        if (wrote <= 0) break;
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
}

// Restoring the default action and raising again lets the process still die of the same signal, so
// the caller sees the crash in its status.
void on_fatal_signal(int signal) {
    keep_current_input();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void install_handlers() {
#ifdef MOODQUILT_HAS_SANITIZER_CALLBACK
    // A sanitizer may end the process after its report without raising any of the signals below,
    // so it needs its own way to save the input.
    __sanitizer_set_death_callback(keep_current_input);
#endif
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGALRM}) ::signal(signal, on_fatal_signal);
}

// The family a seed belongs to: its extension, with the netpbm variants as one.
std::string family_of(const std::string& name) {
    // extension() includes the dot, which substr(1) drops: "a.pgm" gives "pgm" and so "pnm". The
    // name must have an extension, as substr throws on an empty one.
    const std::string extension = fs::path(name).extension().string().substr(1);
    if (extension == "ppm" || extension == "pgm" || extension == "pam") return "pnm";
    return extension;
}

double cpu_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// The settings of a run, with defaults that need no arguments. An empty families set means all of
// them.
struct Options {
    double seconds_per_family = 10.0;
    std::uint64_t seed = 1;
    fs::path keep = "fuzz-findings";
    std::set<std::string> families;
};

Options parse(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool has_value = i + 1 < argc;
        if (argument == "--seconds" && has_value) {
            options.seconds_per_family = std::atof(argv[++i]);
        } else if (argument == "--seed" && has_value) {
            options.seed = std::strtoull(argv[++i], nullptr, 10);
        } else if (argument == "--keep" && has_value) {
            options.keep = argv[++i];
        } else if (argument == "--help") {
            std::puts("decode_fuzz [--seconds CPU-SECONDS-PER-FAMILY] [--seed N] [--keep FOLDER] [FAMILY...]");
            std::exit(0);
        } else {
            options.families.insert(argument);
        }
    }
    return options;
}

using Mutation = support::FuzzBytes (support::Mutator::*)(std::span<const std::uint8_t>,
                                                          std::span<const support::FuzzBytes>);

// Tries mutated seeds until the processor time is used up and returns how many got a faulty
// answer. Such an answer is saved and the run goes on, while a crash or hang ends the whole
// process through the handlers. There must be at least one seed, and hints must run parallel to
// seeds.
template <class Check>
std::size_t fuzz_family(const std::string& family, const std::vector<support::FuzzBytes>& seeds,
                        const std::vector<std::string>& hints, const std::vector<support::FuzzBytes>& corpus,
                        const Options& options, Check check, Mutation mutation = &support::Mutator::mutate) {
    // Seeded from the family and the seed number, so a family's mutations do not depend on which
    // other families run.
    support::Mutator mutator(support::seed_of(family, options.seed));
    const double until = cpu_seconds() + options.seconds_per_family;
    std::size_t cases = 0;
    std::size_t faults = 0;
    const std::string crash_path = (options.keep / ("crash-" + family + "-seed" + std::to_string(options.seed))).string();
    // copy adds no terminator, so the next line sets one, at the last byte at most if the path was
    // too long.
    crash_path.copy(current_path, sizeof current_path - 1);
    current_path[std::min(crash_path.size(), sizeof current_path - 1)] = '\0';
    while (cpu_seconds() < until) {
        // Takes the seeds in turn: with three of them, cases 0 to 4 use 0, 1, 2, 0, 1.
        const std::size_t which = cases % seeds.size();
        const support::FuzzBytes input = (mutator.*mutation)(seeds[which], corpus);
        // Set before the alarm starts and cleared after it stops, so a hang always finds its
        // input. The pointer must not outlive this pass of the loop, because input is local to it.
        current_input = &input;
        ::alarm(kHangSeconds);
        const std::string fault = check(input, hints[which]);
        ::alarm(0);
        current_input = nullptr;
        ++cases;
        if (!fault.empty()) {
            ++faults;
            const fs::path kept = options.keep / ("fault-" + family + "-" + std::to_string(cases));
            std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(input.data()),
                                                        static_cast<std::streamsize>(input.size()));
            std::printf("  %s: %s (kept %s)\n", family.c_str(), fault.c_str(), kept.c_str());
        }
    }
    std::printf("%-8s cases=%zu cpu_seconds=%.0f faults=%zu\n", family.c_str(), cases, options.seconds_per_family,
                faults);
    // Death by a signal does not flush stdio, so without this a crash in a later family could lose
    // this line.
    std::fflush(stdout);
    return faults;
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The folder has to exist before the first input is tried, because the crash handler only
    // opens a file in it.
    fs::create_directories(options.keep);
    install_handlers();

    fixtures::TempFolder folder;
    // For each family, its seeds and their file names, two lists filled together so that one index
    // fits both.
    std::map<std::string, std::pair<std::vector<support::FuzzBytes>, std::vector<std::string>>> families;
    std::vector<support::FuzzBytes> corpus;
    for (const auto& [name, make] : support::fixture_makers()) {
        // The corpus collects the seeds of all families, so a mutation also has files of other
        // formats to draw on.
        corpus.push_back(make(folder));
        auto& [seeds, hints] = families[family_of(name)];
        seeds.push_back(corpus.back());
        hints.push_back(name);
    }

    std::size_t faults = 0;
    for (const auto& [family, seeds_and_hints] : families) {
        if (!options.families.empty() && !options.families.contains(family)) continue;
        faults += fuzz_family(family, seeds_and_hints.first, seeds_and_hints.second, corpus, options,
                              [](const support::FuzzBytes& input, const std::string& hint) {
                                  return support::decode_fault(input, hint);
                              });
    }
    if (options.families.empty() || options.families.contains("svg")) {
        // A drawing the bounds let through must cost librsvg well under the ten seconds an import may take.
        constexpr double kSvgCpuSeconds = 5.0;
        const auto seeds = support::svg_seeds();
        // Empty hints, as the check below ignores them; there must still be one per seed because
        // fuzz_family indexes them.
        const std::vector<std::string> hints(seeds.size());
        faults += fuzz_family(
            "svg", seeds, hints, seeds, options,
            [](const support::FuzzBytes& input, const std::string&) {
                const double start = cpu_seconds();
                std::string fault = support::svg_fault(input);
                const double spent = cpu_seconds() - start;
                // Slowness is reported only when the answer itself was good, so it never hides
                // another fault.
                if (fault.empty() && spent > kSvgCpuSeconds) {
                    fault = "a drawing within the bounds took " + std::to_string(spent) + " s of processor time";
                }
                return fault;
            },
            &support::Mutator::mutate_svg);
    }
    if (options.families.empty() || options.families.contains("payload")) {
        const auto seeds = support::payload_seeds();
        const std::vector<std::string> hints(seeds.size());
        faults += fuzz_family("payload", seeds, hints, seeds, options,
                              [](const support::FuzzBytes& input, const std::string&) {
                                  return support::payload_fault(input);
                              });
    }
    // Faulty answers make the run fail only here, after every chosen family has had its time.
    return faults == 0 ? 0 : 1;
}
