// The front end for C++ programs against the classic calls, with the same message.
//
// Workloads (plain lines, one storage, timer period 1 s; each writer thread has its own
// handle; the run's records as in the writer cases):
//   front-end-Nt/printf        Write(kFormat, order, price, account) (1 and 8 threads)
//   front-end-Nt/typed         PELLIX_INFO(handle, "order {} filled at {:.2f} for account {}",
//                              ...): the same line, formatted and checked with fmt
//   front-end-1t/printf-std-string  Write(kFormat, ...) with the account as a std::string,
//                              through the inline template; against printf with its c_str()
//   masked/write, masked/pellix-log  a record whose level the mask rejects: Write with its
//                              arguments, and PELLIX_LOG, which evaluates none; ns per call
#include <array>
#include <chrono>
#include <string>
#include <vector>

#include <pellix/Format.h>
#include <pellix/Pellix.h>

#include "Cases.h"
#include "PeerCases.h"
#include "PellixCases.h"
#include "PellixSession.h"
#include "RecordLines.h"
#include "TempDir.h"
#include "Workload.h"
#include "Writers.h"

namespace Pellix::Bench {
namespace {

enum class Form { Printf, PrintfStdString, Typed };

const char* FormKey(Form form) {
    switch (form) {
        case Form::Printf:
            return "printf";
        case Form::PrintfStdString:
            return "printf-std-string";
        case Form::Typed:
            return "typed";
    }
    return "";
}

std::string CaseName(Form form, int threads) {
    return "front-end-" + std::to_string(threads) + "t/" + FormKey(form);
}

// The accounts of MakeRecord as std::string, made before the run.
const std::string& AccountString(uint64_t i) {
    static const std::array<std::string, 64> accounts = [] {
        std::array<std::string, 64> all;
        for (uint64_t k = 0; k < all.size(); ++k) all[k] = MakeRecord(k).account;
        return all;
    }();
    return accounts[i % accounts.size()];
}

void FrontEndCase(benchmark::State& state, Form form, int threads) {
    TempDir dir("front-end");
    PellixSession session(dir.path(), LineMode::Plain, 1);
    (void)AccountString(0);
    const uint64_t perThread = CurrentScale().records / static_cast<uint64_t>(threads);
    const WriterRun run = RunWriters(threads, perThread, true, [&](int) {
        CPellix handle;
        handle.storage("orders", kTag);
        return [handle, form](uint64_t i) mutable {
            const Record r = MakeRecord(i);
            switch (form) {
                case Form::Printf:
                    handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
                    break;
                case Form::PrintfStdString:
                    handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, AccountString(i));
                    break;
                case Form::Typed:
                    PELLIX_INFO(handle, "order {} filled at {:.2f} for account {}", r.order,
                                r.price, r.account);
                    break;
            }
        };
    });
    session.Fini();
    const double seconds = SecondsSince(run.start);
    const uint64_t records = perThread * static_cast<uint64_t>(threads);
    ReportWriters(state, run.Stats(), seconds, records, dir.Bytes(), RecordLinesIn(dir));
}

// Calls at a masked level: long enough a loop that the clock's cost vanishes.
void MaskedCase(benchmark::State& state, bool macro) {
    TempDir dir("masked");
    Settings settings;
    settings.directory = dir.path();
    settings.levelMask = CPellix::LvlError;
    if (!Init(settings)) {
        state.SkipWithError("PellixInit failed");
        return;
    }
    CPellix handle;
    handle.storage("orders", kTag);
    const uint64_t calls = CurrentScale().records * 50;
    const auto start = std::chrono::steady_clock::now();
    if (macro) {
        for (uint64_t i = 0; i < calls; ++i) {
            PELLIX_LOG(handle, CPellix::LvlInfo, "order {} filled at {:.2f} for account {}",
                       MakeRecord(i).order, MakeRecord(i).price, MakeRecord(i).account);
        }
    } else {
        for (uint64_t i = 0; i < calls; ++i) {
            const Record r = MakeRecord(i);
            handle(CPellix::LvlInfo).Write(kFormat, r.order, r.price, r.account);
        }
    }
    const double seconds = SecondsSince(start);
    PellixFini();
    state.SetIterationTime(seconds);
    state.counters["ns_per_call"] = seconds * 1e9 / static_cast<double>(calls);
    state.counters["calls"] = static_cast<double>(calls);
}

}  // namespace

void RegisterPellixFrontEndCases() {
    struct Variant {
        Form form;
        int threads;
        const char* subject;
    };
    const Variant variants[] = {
        {Form::Printf, 1, "Pellix plain, printf form (Write)"},
        {Form::Typed, 1, "Pellix plain, type-checked (PELLIX_INFO)"},
        {Form::PrintfStdString, 1, "Pellix plain, printf form, std::string argument"},
        {Form::Printf, 8, "Pellix plain, printf form (Write)"},
        {Form::Typed, 8, "Pellix plain, type-checked (PELLIX_INFO)"},
    };
    for (const Variant& v : variants) {
        const std::vector<Figure> figures = WriterFigures();
        const std::string reference =
            v.form == Form::Printf ? "" : CaseName(Form::Printf, v.threads);
        AddCase(CaseName(v.form, v.threads),
                {"front end, " + WritersTitle(v.threads), v.subject, figures, reference},
                [v](benchmark::State& s) { FrontEndCase(s, v.form, v.threads); });
    }
    const std::vector<Figure> masked = {{"ns_per_call", "ns/call", true},
                                        {"calls", "calls", false}};
    AddCase("masked/write", {"masked level", "Pellix, Write with its arguments", masked, ""},
            [](benchmark::State& s) { MaskedCase(s, false); });
    AddCase("masked/pellix-log", {"masked level", "Pellix, PELLIX_LOG", masked, "masked/write"},
            [](benchmark::State& s) { MaskedCase(s, true); });
}

std::vector<Goal> PellixFrontEndGoals() {
    return {
        {"type-checked / printf form caller mean, 1 thread", CaseName(Form::Typed, 1), "mean_ns",
         CaseName(Form::Printf, 1), "mean_ns", true, 1.2, false},
        {"type-checked / printf form caller mean, 8 threads", CaseName(Form::Typed, 8), "mean_ns",
         CaseName(Form::Printf, 8), "mean_ns", true, 1.2, false},
        {"masked PELLIX_LOG: ns per call", "masked/pellix-log", "ns_per_call", "", "", true, 5,
         false},
    };
}

}  // namespace Pellix::Bench
