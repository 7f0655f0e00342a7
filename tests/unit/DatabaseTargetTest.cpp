// The connection string as libpq reads it: what is connected to, the
// defaults added only where the user gave none, and the password kept out
// of every reason a bad string is told with.

#include <gtest/gtest.h>

#include <algorithm>

#include "outputs/DatabaseTarget.h"

namespace tarvex {
namespace {

std::string ValueOf(const DatabaseTarget& target, const std::string& key) {
    const auto at = std::find(target.keys.begin(), target.keys.end(), key);
    return at == target.keys.end() ? "(none)" : target.values[static_cast<size_t>(at - target.keys.begin())];
}

struct Good {
    const char* connection;
    const char* label;
    std::vector<std::pair<std::string, std::string>> values;
};

TEST(DatabaseTarget, ReadsBothFormsAndAddsTimeLimitsOnlyWhereNoneIsGiven) {
    const Good cases[] = {
        {"host=office-db dbname=weighing user=desk3 password=s3cret",
         "desk3@office-db/weighing",
         {{"password", "s3cret"}, {"connect_timeout", "10"}, {"keepalives_idle", "5"}, {"sslmode", "(none)"}}},
        {"postgresql://desk3:s3cret@office-db:5433/weighing?sslmode=require&connect_timeout=3",
         "desk3@office-db:5433/weighing",
         {{"password", "s3cret"}, {"sslmode", "require"}, {"connect_timeout", "3"}, {"tcp_user_timeout", "15000"}}},
        {"host='a b' user=desk keepalives=0", "desk@a b/desk", {{"keepalives", "0"}, {"password", "(none)"}}},
        {"dbname=weighing", "localhost/weighing", {}},
    };
    for (const Good& c : cases) {
        DatabaseTarget target;
        std::string reason;
        ASSERT_TRUE(ParseDatabaseTarget(c.connection, "", target, reason)) << c.connection << ": " << reason;
        EXPECT_EQ(target.label, c.label) << c.connection;
        EXPECT_EQ(target.table, "readings");
        for (const auto& [key, value] : c.values) EXPECT_EQ(ValueOf(target, key), value) << c.connection << " " << key;
        EXPECT_EQ(std::count(target.keys.begin(), target.keys.end(), "connect_timeout"), 1) << c.connection;
    }
}

TEST(DatabaseTarget, ABadStringIsToldInLibpqsWordsWithoutItsPassword) {
    const std::pair<const char*, const char*> cases[] = {
        {"host=127.0.0.1 password=s3cret dbname", "missing \"=\" after \"dbname\""},
        {"host=x password = 's3cret' nosuchkey=1", "invalid connection option \"nosuchkey\""},
        {"postgresql://desk:s3cret@[::1/db", "looking for matching \"]\""},
        {"postgresql://desk:s3%zzcret@host/db", "invalid percent-encoded token"},
    };
    for (const auto& [connection, words] : cases) {
        DatabaseTarget target;
        std::string reason;
        ASSERT_FALSE(ParseDatabaseTarget(connection, "readings", target, reason)) << connection;
        EXPECT_NE(reason.find(words), std::string::npos) << reason;
        EXPECT_EQ(reason.find("s3"), std::string::npos) << reason;
    }
}

TEST(DatabaseTarget, TheTableIsANameOrSchemaDotNameInQuotes) {
    const std::pair<const char*, const char*> good[] = {
        {"readings", "\"readings\""}, {"weighing.readings", "\"weighing\".\"readings\""}, {"we\"ird", "\"we\"\"ird\""}};
    for (const auto& [table, quoted] : good) {
        DatabaseTarget target;
        std::string reason;
        ASSERT_TRUE(ParseDatabaseTarget("dbname=w", table, target, reason)) << table;
        EXPECT_EQ(QuotedTableName(target.table), quoted);
    }
    for (const char* bad : {"a.b.c", ".readings", "readings."}) {
        DatabaseTarget target;
        std::string reason;
        EXPECT_FALSE(ParseDatabaseTarget("dbname=w", bad, target, reason)) << bad;
        EXPECT_NE(reason.find(bad), std::string::npos) << reason;
    }
}

}  // namespace
}  // namespace tarvex
