// FlatJson: a small reader of flat JSON objects.
#include "FlatJson.h"

namespace Pellix::Cat {

namespace {

class JsonReader {
  public:
    explicit JsonReader(const std::string& text) : m_s(text) {}

    bool Object(std::map<std::string, JsonValue>* object, std::vector<std::string>* order) {
        if (!Take('{')) return false;
        if (Take('}')) return AtEnd();
        do {
            std::string key;
            JsonValue value;
            if (!String(&key) || !Take(':') || !Value(&value)) return false;
            if (!object->emplace(key, value).second) return false;  // duplicate key
            if (order) order->push_back(key);
        } while (Take(','));
        return Take('}') && AtEnd();
    }

  private:
    void SkipBlanks() {
        while (m_nPos < m_s.size() &&
               (m_s[m_nPos] == ' ' || m_s[m_nPos] == '\t' || m_s[m_nPos] == '\r')) {
            ++m_nPos;
        }
    }
    bool AtEnd() {
        SkipBlanks();
        return m_nPos == m_s.size();
    }
    bool Take(char c) {
        SkipBlanks();
        if (m_nPos < m_s.size() && m_s[m_nPos] == c) {
            ++m_nPos;
            return true;
        }
        return false;
    }
    bool Literal(const char* word) {
        const std::string w(word);
        if (m_s.compare(m_nPos, w.size(), w) != 0) return false;
        m_nPos += w.size();
        return true;
    }
    static void AppendUtf8(std::string* out, unsigned code) {
        if (code < 0x80) {
            out->push_back(static_cast<char>(code));
        } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
    bool String(std::string* out) {
        out->clear();
        if (!Take('"')) return false;
        while (m_nPos < m_s.size()) {
            const auto c = static_cast<unsigned char>(m_s[m_nPos++]);
            if (c == '"') return true;
            if (c < 0x20) return false;  // raw control characters are not allowed
            if (c != '\\') {
                out->push_back(static_cast<char>(c));
                continue;
            }
            if (m_nPos >= m_s.size()) return false;
            const char e = m_s[m_nPos++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out->push_back(e);
                    break;
                case 'b':
                    out->push_back('\b');
                    break;
                case 'f':
                    out->push_back('\f');
                    break;
                case 'n':
                    out->push_back('\n');
                    break;
                case 'r':
                    out->push_back('\r');
                    break;
                case 't':
                    out->push_back('\t');
                    break;
                case 'u': {
                    if (m_nPos + 4 > m_s.size()) return false;
                    unsigned code = 0;
                    for (int i = 0; i < 4; ++i) {
                        const char h = m_s[m_nPos++];
                        code <<= 4;
                        if (h >= '0' && h <= '9')
                            code |= static_cast<unsigned>(h - '0');
                        else if (h >= 'a' && h <= 'f')
                            code |= static_cast<unsigned>(h - 'a' + 10);
                        else if (h >= 'A' && h <= 'F')
                            code |= static_cast<unsigned>(h - 'A' + 10);
                        else
                            return false;
                    }
                    AppendUtf8(out, code);
                    break;
                }
                default:
                    return false;
            }
        }
        return false;
    }
    bool Value(JsonValue* value) {
        SkipBlanks();
        if (m_nPos < m_s.size() && m_s[m_nPos] == '"') {
            value->type = JsonValue::Type::kString;
            return String(&value->text);
        }
        if (Literal("null")) {
            value->type = JsonValue::Type::kNull;
            return true;
        }
        if (Literal("true") || Literal("false")) {
            value->type = JsonValue::Type::kBool;
            return true;
        }
        const size_t start = m_nPos;
        if (m_nPos < m_s.size() && m_s[m_nPos] == '-') ++m_nPos;
        while (m_nPos < m_s.size() && m_s[m_nPos] >= '0' && m_s[m_nPos] <= '9') ++m_nPos;
        if (m_nPos == start) return false;
        value->type = JsonValue::Type::kNumber;
        value->text = m_s.substr(start, m_nPos - start);
        return true;
    }

    const std::string& m_s;
    size_t m_nPos = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> ParseJsonObject(const std::string& json,
                                                                std::vector<std::string>* order) {
    std::map<std::string, JsonValue> object;
    JsonReader reader(json);
    if (!reader.Object(&object, order)) return std::nullopt;
    return object;
}

}  // namespace Pellix::Cat
