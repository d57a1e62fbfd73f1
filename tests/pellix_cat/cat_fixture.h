// CatTest: the library fixture (fake clock at 2026-03-14 10:20:30.400, a fresh folder) plus a
// pellix-cat session over the files the library wrote there, collecting what it prints.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library_fixture.h"
#include "reader/CatSession.h"
#include "reader/EngineDecrypter.h"
#include "support/CatTestSupport.h"

namespace Pellix::Cat {

class CatTest : public LibraryTest {
  protected:
    void SetUp() override {
        LibraryTest::SetUp();
        ASSERT_EQ(m_Decrypter.Init(""), EngineDecrypter::Setup::kOk);
    }

    // Runs pellix-cat once over `args`; the day is the fake clock's.
    int Cat(const std::vector<std::string>& args) {
        SessionContext context;
        context.env = &m_Env;
        context.decrypter = &m_Decrypter;
        context.output = &m_Out;
        CatSession session(OptionsOf(args), context);
        return session.Run();
    }
    std::vector<std::string> Printed() { return m_Out.TakeLines(); }

    // The printed JSON objects, each parsed back; a line that does not parse fails the test.
    std::vector<std::map<std::string, JsonValue>> PrintedJson() {
        std::vector<std::map<std::string, JsonValue>> objects;
        for (const std::string& line : Printed()) {
            auto object = ParseJsonObject(line);
            EXPECT_TRUE(object.has_value()) << line;
            if (object) objects.push_back(std::move(*object));
        }
        return objects;
    }

    static std::string Text(const std::map<std::string, JsonValue>& object, const char* key) {
        const auto it = object.find(key);
        if (it == object.end()) return "<missing>";
        return it->second.type == JsonValue::Type::kNull ? "<null>" : it->second.text;
    }

    EngineDecrypter m_Decrypter;  // the library's default pass phrase
    CollectingOutput m_Out;
};

}  // namespace Pellix::Cat
