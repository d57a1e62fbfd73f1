// Sequence-number recovery: a new storage continues above every number of the day found in
// today's current file, today's newest rolled-over file and today's content files.
#include <string>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"
#include "format/RecordLine.h"
#include "storage/SeqNoRecovery.h"
#include "storage_fixture.h"

namespace Pellix {
namespace {

class RecoveryTest : public StorageTest {
  protected:
    // The number the next record of a storage created now receives.
    int NextAfterRestart(const char* name = "orders") {
        auto storage = Make(name);
        return storage->NextSeqNo(true);
    }
};

// `n` bytes of lines that carry no number (n == 0 or n >= 2).
std::string Filler(size_t n) {
    std::string bytes;
    while (n > 0) {
        const size_t line = n >= 82 ? 80 : n;
        bytes += std::string(line - 2, 'x') + "\r\n";
        n -= line;
    }
    return bytes;
}

TEST_F(RecoveryTest, ContinuesAfterTheLastNumberedLine) {
    Write("orders20240226.log", NumberedLine(40) + NumberedLine(41) + PlainLine("after"));
    EXPECT_EQ(NextAfterRestart(), 42);
}

TEST_F(RecoveryTest, ReadsBackUntilALineThatCounts) {
    struct Case {
        size_t fileSize;
        size_t numberedAt;  // offset of the one numbered line
    };
    const size_t line = NumberedLine(5).size();
    const Case cases[] = {
        {1000, 0},                          // a small file
        {5000, 5000 - line},                // the last line
        {5000, 5000 - kRecoveryTailBytes},  // the line begins where the first read begins
        {5000, 5000 - kRecoveryTailBytes - 1},
        {5000, 5000 - kRecoveryTailBytes - line},  // ends just before the first read
        {kRecoveryTailBytes, 0},
        {kRecoveryTailBytes + 1, 0},
        {200000, 0},  // far back, behind lines that do not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fileSize) + " bytes, line at " +
                     std::to_string(c.numberedAt));
        FreshLogDir();
        const std::string bytes =
            Filler(c.numberedAt) + NumberedLine(5) + Filler(c.fileSize - c.numberedAt - line);
        ASSERT_EQ(bytes.size(), c.fileSize);
        Write("orders20240226.log", bytes);
        EXPECT_EQ(NextAfterRestart(), 6);
    }
}

TEST_F(RecoveryTest, HighestNumberNearTheLastLineThatCounts) {
    // The lines after the point kRecoveryTailBytes before the end of the last line that counts
    // are read too: numbers may stand in the opposite order of their lines.
    struct Case {
        const char* name;
        size_t gap;  // bytes of lines that do not count between the two numbered lines
        int next;
    };
    const size_t line = NumberedLine(5).size();
    const Case cases[] = {
        {"adjacent", 0, 51},
        {"beginning just after the point", kRecoveryTailBytes - 2 * line - 2, 51},
        {"beginning at the point", kRecoveryTailBytes - 2 * line, 6},
        {"far before", kRecoveryTailBytes, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log",
              Filler(1000) + NumberedLine(50) + Filler(c.gap) + NumberedLine(5) + Filler(10000));
        EXPECT_EQ(NextAfterRestart(), c.next);
    }
}

// A record line as the library writes it, through its own formatter.
std::string WrittenLine(const std::string& tag, int number, const std::string& message = "m") {
    std::string line;
    AppendNumberedLine(line, tag, number, MakeLocalTime(2024, 2, 26, 13, 45, 1, 250), kLevelInfo,
                       message);
    return line;
}

// What the restart hands out after a file of lines the library can write: above every number.
struct RestartCase {
    const char* name;
    std::string lastLine;  // stored after a line numbered 30
    int next;
};

std::vector<RestartCase> RestartCases() {
    const std::string tag20 = "gateway-orders-eu-01";
    return {
        {"tag of 9 with digits", WrittenLine("orders123", 41), 42},
        {"tag of 10 with digits", WrittenLine("orders1234", 41), 42},
        {"tag of 12 ending in digits", WrittenLine("node12345678", 41), 42},
        {"tag of 12 with digits where the number was", WrittenLine("ab3456789012", 41), 42},
        {"number of 7 digits", WrittenLine("web", 9999999), 10000000},
        {"number of 8 digits", WrittenLine("web", 12345678), 12345679},
        {"number of 10 digits", WrittenLine("web", 2147483646), 2147483647},
        {"long tag and wide number", WrittenLine("averylongtag", 123456789), 123456790},
        {"a message of 2,048 characters and a tag of 20",
         WrittenLine(tag20, 41, std::string(2048, 'x')), 42},
        {"a message of 100,000 characters", WrittenLine("web", 41, std::string(100000, 'y')), 42},
        {"a message holding a time and a level",
         WrittenLine("web", 41, "at 12:00:00.000  info      9999999 12:00:00.000  info  "), 42},
    };
}

TEST_F(RecoveryTest, RestartHandsOutNoNumberTwice) {
    std::vector<RestartCase> cases = RestartCases();
    cases.push_back({"a damaged last line", WrittenLine("web", 41).substr(0, 20) + "\r\n", 31});
    cases.push_back({"a last line cut after its time", WrittenLine("web", 41).substr(0, 33), 42});
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log", WrittenLine("web", 30) + c.lastLine);
        EXPECT_EQ(NextAfterRestart(), c.next);
    }
}

TEST_F(RecoveryTest, RollOverNamesOutOfCreationOrder) {
    // When clocks go back, the hour repeats: a later roll-over may carry an earlier time.
    struct Case {
        const char* name;
        int64_t earlierNameCreated;  // the file rolled over at 01:30 (numbers up to 90)
        int64_t laterNameCreated;    // the file rolled over at 01:50 (numbers up to 50)
    };
    const int64_t first = Seconds(2024, 2, 26, 1, 0, 0);
    const int64_t second = Seconds(2024, 2, 26, 2, 0, 0);
    const Case cases[] = {
        {"the earlier name created last", second, first},
        {"creation times alike", first, first},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log", "");
        Write("orders20240226015000.log", NumberedLine(49) + NumberedLine(50));
        Write("orders20240226013000.log", NumberedLine(89) + NumberedLine(90));
        Write("orders20240226010000.log", NumberedLine(10));
        times.SetCreationTime(Path("orders20240226013000.log"), c.earlierNameCreated);
        times.SetCreationTime(Path("orders20240226015000.log"), c.laterNameCreated);
        times.SetCreationTime(Path("orders20240226010000.log"), first - 3600);
        EXPECT_EQ(NextAfterRestart(), 91);
    }
}

TEST_F(RecoveryTest, CostFollowsTheLastLinesNotTheFileSize) {
    struct Case {
        const char* name;
        size_t lines;
        size_t lastMessage;  // characters of the last line's message
    };
    const Case cases[] = {
        {"8 MiB of short lines", 80000, 10},
        {"a last line of 1 MiB after 8 MiB", 80000, size_t{1} << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        std::string bytes;
        for (size_t i = 1; i <= c.lines; ++i) bytes += NumberedLine(static_cast<int>(i), "filler");
        const std::string last = WrittenLine("web", 90000, std::string(c.lastMessage, 'z'));
        bytes += last;
        Write("orders20240226.log", bytes);
        const uint64_t before = env.BytesRead();
        EXPECT_EQ(NextAfterRestart(), 90001);
        EXPECT_LE(env.BytesRead() - before, 2 * (last.size() + kRecoveryTailBytes));
    }
}

TEST_F(RecoveryTest, ReadFailureKeepsWhatWasFound) {
    Write("orders20240226.log", NumberedLine(7) + Filler(5000) + NumberedLine(8) + "cut");
    env.FailNth(FaultEnv::Op::ReadAt, 2, StatusCode::kIOError, /*sticky=*/true);
    EXPECT_EQ(NextAfterRestart(), 9) << "the first read holds line 8";
    env.ClearFaults();
    env.FailNth(FaultEnv::Op::ReadAt, 1, StatusCode::kIOError, /*sticky=*/true);
    EXPECT_EQ(NextAfterRestart(), 1);
}

TEST_F(RecoveryTest, DamagedTails) {
    const std::string good = NumberedLine(40) + NumberedLine(41);
    const std::string next = NumberedLine(42);
    struct Case {
        const char* name;
        std::string tail;
        int next;
    };
    const Case cases[] = {
        {"unnumbered lines only", PlainLine("a") + PlainLine("b", "warn") + PlainLine("c"), 1},
        {"last line cut before 30 characters", good + next.substr(0, 29), 42},
        {"last line cut at 30 characters", good + next.substr(0, 30), 43},
        {"last line without its line end", good + next.substr(0, next.size() - 2), 43},
        {"binary garbage after the lines", good + std::string("\0\x01\xff\xfe garbage", 13), 42},
        {"an empty file", "", 1},
        {"a message with a line break", good + "second physical line of a message\r\n", 42},
        {"a long tag shifts the columns", good + NumberedLine(42, "m", "averylongtag"), 43},
        // Two writers may queue their lines in the opposite order of their numbers.
        {"numbers out of order", NumberedLine(41) + NumberedLine(40), 42},
        {"line ends without carriage return", "web            41 13:45:01.250  info      m\n", 42},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log", c.tail);
        EXPECT_EQ(NextAfterRestart(), c.next);
    }
}

TEST_F(RecoveryTest, EveryCutOfTheFileGivesTheLastLineThatCounts) {
    std::string bytes;
    std::vector<size_t> countsFrom;  // a line counts once its first 30 bytes are present
    for (int n = 1; n <= 6; ++n) {
        countsFrom.push_back(bytes.size() + 30);
        bytes += NumberedLine(n, "message " + std::string(static_cast<size_t>(n) * 3, 'm'));
    }
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        FreshLogDir();
        Write("orders20240226.log", bytes.substr(0, cut));
        int last = 0;
        for (size_t i = 0; i < countsFrom.size(); ++i) {
            if (cut >= countsFrom[i]) last = static_cast<int>(i) + 1;
        }
        ASSERT_EQ(NextAfterRestart(), last + 1);
    }
}

TEST_F(RecoveryTest, RestartOnANewDayStartsAtOne) {
    Write("orders20240225.log", NumberedLine(41));
    Write("orders20240225235959.log", NumberedLine(900));
    EXPECT_EQ(NextAfterRestart(), 1);
}

TEST_F(RecoveryTest, AfterARollOverContinuesFromTheNewestRolledOverFile) {
    Write("orders20240226.log", "");
    Write("orders20240226110000.log", NumberedLine(49) + NumberedLine(50));
    Write("orders20240226120000.log", NumberedLine(79) + NumberedLine(80));
    Write("orders20240225235959.log", NumberedLine(900));  // yesterday
    Write("orders20240226130000.log.enc", "not of this series");
    Write("orders220240226130000.log", NumberedLine(700));  // storage orders2
    EXPECT_EQ(NextAfterRestart(), 81);
}

TEST_F(RecoveryTest, StorageInASubfolderReadsItsFilesThere) {
    // Windows takes both separators: either one places the files in the subfolder.
    for (const std::string& name : SubfolderNames("sub", "orders")) {
        SCOPED_TRACE(name);
        FreshLogDir();
        ASSERT_TRUE(env.CreateDir(Path("sub")).ok());
        const std::string in = std::string("sub") + env.PathSeparator();
        Write(in + "orders20240226.log", "");
        Write(in + "orders20240226120000.log", NumberedLine(80));
        ASSERT_TRUE(env.CreateDir(Path(in + "orders20240226")).ok());
        Write(in + "orders20240226" + env.PathSeparator() + "20240226_90.log", "p");
        Write("orders20240226130000.log", NumberedLine(700));  // storage orders
        EXPECT_EQ(NextAfterRestart(name.c_str()), 91);
    }
}

TEST_F(RecoveryTest, RolledOverFileWithoutCurrentFile) {
    Write("orders20240226120000.log", NumberedLine(80));
    EXPECT_EQ(NextAfterRestart(), 81);
}

TEST_F(RecoveryTest, AfterAnUnnumberedRunContinuesAboveTheContentFiles) {
    Write("orders20240226.log", PlainLine("a") + PlainLine("b"));
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    for (int i = 1; i <= 12; ++i) {
        Write("orders20240226" + std::string(1, env.PathSeparator()) + "20240226_" +
                  std::to_string(i) + ".log",
              "payload");
    }
    const std::string sep(1, env.PathSeparator());
    Write("orders20240226" + sep + "20240226_40.log.enc", "other series");
    Write("orders20240226" + sep + "notes.txt", "");
    ASSERT_TRUE(env.CreateDir(Path("orders20240225")).ok());
    Write("orders20240225" + sep + "20240225_99.log", "yesterday");
    EXPECT_EQ(NextAfterRestart(), 13);
}

TEST_F(RecoveryTest, CurrentFileAboveTheRestWins) {
    Write("orders20240226.log", NumberedLine(120));
    Write("orders20240226120000.log", NumberedLine(80));
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Write("orders20240226" + std::string(1, env.PathSeparator()) + "20240226_60.log", "p");
    EXPECT_EQ(NextAfterRestart(), 121);
}

class EncryptedRecoveryTest : public RecoveryTest {
  protected:
    EncryptedRecoveryTest() : cipher(engine) {
        EXPECT_EQ(engine.AcquireContext(), kStatusOk);
        context.cipher = &cipher;
        encrypt = true;
    }

    // A line as an encrypted series stores it: cipher text and line end.
    std::string Stored(const std::string& plain) {
        CString text;
        EXPECT_EQ(cipher.EncryptMessage(CString(plain), text), 1);
        return text.str() + "\r\n";
    }

    CEncryptEngine engine;
    CMessageCipher cipher;
};

TEST_F(EncryptedRecoveryTest, ContinuesAfterTheLastLine) {
    Write("orders20240226.log.enc", Stored(NumberedLine(40)) + Stored(NumberedLine(41)));
    Write("orders20240226.log", NumberedLine(300));  // the plain series
    EXPECT_EQ(NextAfterRestart(), 42);
}

TEST_F(EncryptedRecoveryTest, LastLineThatFailsToDecryptGivesTheLineBefore) {
    // An empty line (as after "Hash Fail!") does not decrypt; the text of the line before
    // stays.
    Write("orders20240226.log.enc", Stored(NumberedLine(41)) + Stored(NumberedLine(42)) + "\r\n");
    EXPECT_EQ(NextAfterRestart(), 43);
}

TEST_F(EncryptedRecoveryTest, EveryCutOfTheLastLineKeepsTheNumbersBefore) {
    // A process ended while writing: the cipher text of the last line decrypts to a prefix of
    // its record line, whose number column may hold only the first digits or none.
    const std::string good = Stored(NumberedLine(140)) + Stored(NumberedLine(141));
    const std::string plain = NumberedLine(142);
    const std::string last = Stored(plain);
    // Base64 characters that carry every byte of the record line (the enciphered zero byte
    // after it and the padding may be lost without harm).
    const size_t whole = (plain.size() * 8 + 5) / 6;
    for (size_t cut = 0; cut < last.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        FreshLogDir();
        Write("orders20240226.log.enc", good + last.substr(0, cut));
        EXPECT_EQ(NextAfterRestart(), cut >= whole ? 143 : 142);
    }
}

TEST_F(EncryptedRecoveryTest, LinesLongerThanTheFirstRead) {
    const std::string longLine = Stored(NumberedLine(41, std::string(3000, 'm')));
    ASSERT_GT(longLine.size(), kRecoveryTailBytes);
    struct Case {
        const char* name;
        std::string bytes;
        int next;
    };
    const Case cases[] = {
        {"a last line longer than the first read", Stored(NumberedLine(40)) + longLine, 42},
        // The long line begins before the point the lines after the last one are read from.
        {"a line after the long one", longLine + Stored(NumberedLine(7)), 8},
        {"the long line cut short", Stored(NumberedLine(40)) + longLine.substr(0, 3000), 41},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log.enc", c.bytes);
        EXPECT_EQ(NextAfterRestart(), c.next);
    }
}

TEST_F(EncryptedRecoveryTest, RestartHandsOutNoNumberTwice) {
    std::vector<RestartCase> cases = RestartCases();
    cases.push_back(
        {"a message of 1,600 characters", WrittenLine("web", 41, std::string(1600, 'q')), 42});
    for (const RestartCase& c : cases) {
        SCOPED_TRACE(c.name);
        FreshLogDir();
        Write("orders20240226.log.enc", Stored(WrittenLine("web", 30)) + Stored(c.lastLine));
        EXPECT_EQ(NextAfterRestart(), c.next);
    }
}

TEST_F(EncryptedRecoveryTest, RecordsWhoseEncryptionFailedAreSkipped) {
    // The flush adds the line end of every encrypted line: an empty line follows each.
    const std::string failed = std::string(kEncryptFailureLine) + "\r\n";
    Write("orders20240226.log.enc", Stored(WrittenLine("web", 41)) + failed + failed);
    EXPECT_EQ(NextAfterRestart(), 42);
}

TEST_F(EncryptedRecoveryTest, RolledOverFileAndContentFilesOfTheSeries) {
    Write("orders20240226.log.enc", "");
    Write("orders20240226120000.log.enc", Stored(NumberedLine(30)));
    Write("orders20240226120000.log", NumberedLine(500));
    EXPECT_EQ(NextAfterRestart(), 31);
}

TEST_F(EncryptedRecoveryTest, WithoutCipherOnlyTheContentFilesCount) {
    context.cipher = nullptr;
    Write("orders20240226.log.enc", Stored(NumberedLine(41)));
    EXPECT_EQ(NextAfterRestart(), 1);
    ASSERT_TRUE(env.CreateDir(Path("orders20240226")).ok());
    Write("orders20240226" + std::string(1, env.PathSeparator()) + "20240226_9.log.enc", "p");
    EXPECT_EQ(NextAfterRestart(), 10);
}

TEST_F(EncryptedRecoveryTest, ChangedPassPhraseReadsMeaninglessText) {
    // No integrity check: the old lines still decrypt, to other characters, and the number
    // columns then hold no digits.
    Write("orders20240226.log.enc", Stored(NumberedLine(41)));
    ASSERT_TRUE(cipher.SetPassPhrase("11111111-2222-3333-4444-555555555555"));
    EXPECT_LT(NextAfterRestart(), 42);
}

}  // namespace
}  // namespace Pellix
