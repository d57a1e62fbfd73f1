// The cipher vectors of tests/data/crypto.tsv, recorded through the Windows provider, reproduce
// in both directions: files written on one platform read on the other.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "crypto/CEncryptEngine.h"
#include "crypto/CMessageCipher.h"

namespace Pellix {
namespace {

// Each row carries a chain of expected results: the pass phrase encrypts the text to one cipher
// text and also derives the working key, which encrypts the same text to the message. The fixture
// acquires the engine's context, then loads the rows, and the tests loop over them with the file's
// line number as the trace. The engine is driven with key strings, with prepared keys and into the
// caller's buffer. Rows whose pass phrase has the GUID form also go through the message cipher,
// which must arrive at the same message column.
struct VectorRow {
    int line = 0;
    std::string passPhrase;
    std::string text;
    std::string cipher;      // Encrypt(pass phrase, text)
    std::string workingKey;  // DeriveWorkingKey(pass phrase)
    std::string message;     // Encrypt(working key, text)
};

// A backslash before r, n or t gives the control character, and before anything else it gives that
// character alone, so two backslashes become one. A lone backslash at the end of the field is kept
// as it is.
std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            text += field[i];
            continue;
        }
        switch (field[++i]) {
            case 'r':
                text += '\r';
                break;
            case 'n':
                text += '\n';
                break;
            case 't':
                text += '\t';
                break;
            default:
                text += field[i];
                break;
        }
    }
    return text;
}

// Keeps empty fields: n tabs give n + 1 fields, so "a", two tabs and "b" yield "a", "" and "b". A
// row with an empty text therefore still has its five columns.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1) {
        fields.push_back(line.substr(start, tab - start));
    }
    fields.push_back(line.substr(start));
    return fields;
}

std::vector<VectorRow> LoadVectors() {
    // Binary mode leaves line ends untranslated on every platform, which is why a trailing
    // carriage return is stripped below. If the file can't be opened the loop ends at once and
    // SetUp reports the empty result.
    std::ifstream in(std::string(PELLIX_TEST_DATA_DIR) + "/crypto.tsv", std::ios::binary);
    std::vector<VectorRow> rows;
    std::string line;
    // Counts skipped comment and blank lines too, so the number matches the line in the file.
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        EXPECT_EQ(f.size(), 5u) << "crypto.tsv line " << number;
        // EXPECT_EQ records the failure but carries on, so this skip is what keeps f[4] from being
        // read out of range.
        if (f.size() != 5) continue;
        // Only the text is unescaped, and only after the split, so a tab written as an escape
        // can't be taken for a column border.
        rows.push_back({number, f[0], Unescape(f[1]), f[2], f[3], f[4]});
    }
    return rows;
}

class CryptoVectorsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(m_Engine.AcquireContext(), kStatusOk);
        m_Rows = LoadVectors();
        // Without any rows the loops in the tests would run zero times and pass.
        ASSERT_FALSE(m_Rows.empty()) << "no rows read from crypto.tsv";
    }

    CEncryptEngine m_Engine;
    std::vector<VectorRow> m_Rows;
};

TEST_F(CryptoVectorsTest, EncryptUnderThePassPhrase) {
    for (const VectorRow& row : m_Rows) {
        SCOPED_TRACE("crypto.tsv line " + std::to_string(row.line));
        CString cipher;
        ASSERT_EQ(m_Engine.Encrypt(row.passPhrase.c_str(), row.text.c_str(), cipher), kStatusOk);
        EXPECT_EQ(cipher.str(), row.cipher);

        CString plain;
        // Decrypts the recorded cipher text, not the one just produced, so a fault in one
        // direction can't hide one in the other.
        ASSERT_EQ(m_Engine.Decrypt(row.passPhrase.c_str(), row.cipher.c_str(), plain), kStatusOk);
        EXPECT_EQ(plain.str(), row.text);
    }
}

TEST_F(CryptoVectorsTest, WorkingKeyAndEncryptionUnderIt) {
    for (const VectorRow& row : m_Rows) {
        SCOPED_TRACE("crypto.tsv line " + std::to_string(row.line));
        CString workingKey;
        ASSERT_EQ(m_Engine.DeriveWorkingKey(row.passPhrase.c_str(), workingKey), kStatusOk);
        EXPECT_EQ(workingKey.str(), row.workingKey);

        CString cipher;
        // Starts from the recorded working key, so this check stands apart from the derivation
        // above.
        ASSERT_EQ(m_Engine.Encrypt(row.workingKey.c_str(), row.text.c_str(), cipher), kStatusOk);
        EXPECT_EQ(cipher.str(), row.message);

        CString plain;
        ASSERT_EQ(m_Engine.Decrypt(row.workingKey.c_str(), row.message.c_str(), plain), kStatusOk);
        EXPECT_EQ(plain.str(), row.text);

        // A key prepared once must serve both directions and give the same results as the calls
        // that take the key as a string. The checks on it are EXPECT, not ASSERT, so that a
        // mismatch still reaches ReleaseKey.
        CryptoProvider::Handle key = 0;
        ASSERT_EQ(m_Engine.PrepareKey(row.workingKey.c_str(), &key), kStatusOk);
        CString prepared, back;
        EXPECT_EQ(m_Engine.EncryptWithKey(key, row.text.c_str(), prepared), kStatusOk);
        EXPECT_EQ(prepared.str(), row.message);
        EXPECT_EQ(m_Engine.DecryptWithKey(key, row.message.c_str(), back), kStatusOk);
        EXPECT_EQ(back.str(), row.text);
        m_Engine.ReleaseKey(key);
    }
}

// The record writer's path: a prepared key, the cipher text written into a buffer of its size.
TEST_F(CryptoVectorsTest, EncryptIntoACallersBuffer) {
    for (const VectorRow& row : m_Rows) {
        SCOPED_TRACE("crypto.tsv line " + std::to_string(row.line));
        // Pairs each key with the cipher text expected under it. The members are references into
        // the row, so no strings are copied.
        const struct {
            const std::string& key;
            const std::string& cipher;
        } columns[] = {{row.passPhrase, row.cipher}, {row.workingKey, row.message}};
        for (const auto& column : columns) {
            CryptoProvider::Handle key = 0;
            ASSERT_EQ(m_Engine.PrepareKey(column.key.c_str(), &key), kStatusOk);
            // The size comes from the plain text's length alone, before anything is encrypted.
            std::string out(CipherTextLength(row.text.size()), '#');
            size_t written = 0;
            EXPECT_EQ(m_Engine.EncryptWithKeyInto(key, row.text.data(), row.text.size(), &out[0],
                                                  out.size(), &written),
                      kStatusOk);
            EXPECT_EQ(out.substr(0, written), column.cipher);
            m_Engine.ReleaseKey(key);
        }
        if (!IsGuidForm(row.passPhrase.c_str())) continue;
        CMessageCipher cipher(m_Engine);
        ASSERT_TRUE(cipher.SetPassPhrase(row.passPhrase.c_str()));
        std::string line(CipherTextLength(row.text.size()), '#');
        const size_t written =
            cipher.EncryptLine(row.text.data(), row.text.size(), &line[0], line.size());
        // The cipher was given the pass phrase, yet the result must equal the column made under
        // the working key.
        EXPECT_EQ(line.substr(0, written), row.message);
    }
}

// Rows whose pass phrase has the GUID form go through the message cipher as the library uses it.
TEST_F(CryptoVectorsTest, MessageCipherUnderTheSetting) {
    // Guards against a data file without any GUID-form row, where every iteration would be skipped
    // and the test would pass unchecked.
    int checked = 0;
    for (const VectorRow& row : m_Rows) {
        if (!IsGuidForm(row.passPhrase.c_str())) continue;
        SCOPED_TRACE("crypto.tsv line " + std::to_string(row.line));
        CMessageCipher cipher(m_Engine);
        ASSERT_TRUE(cipher.SetPassPhrase(row.passPhrase.c_str()));

        CString message;
        ASSERT_EQ(cipher.EncryptMessage(row.text, message), 1);
        EXPECT_EQ(message.str(), row.message);
        CString plain;
        ASSERT_EQ(cipher.DecryptMessage(row.message, plain), 1);
        EXPECT_EQ(plain.str(), row.text);
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace
}  // namespace Pellix
