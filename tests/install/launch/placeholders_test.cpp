#include "install/launch/placeholders.hpp"

#include <gtest/gtest.h>

#include "install/launch/jvm_flags.hpp"

namespace hml::install {
namespace {

TEST(OfflineUuid, KnownVectors) {
    // MD5 of "OfflinePlayer:" + the name's UTF-8 bytes, stamped as version 3 with the RFC 4122 variant.
    struct Case {
        const char* name;
        const char* uuid;
    } cases[] = {
        {"Notch", "b50ad385829d3141a2167e7d7539ba7f"},
        {"Steve", "5627dd98e6be3c21b8a8e92344183641"},
        {"\xc3\x9cn\xc3\xaf", "3710b2f9fe683e26a572f9f969993988"},                         // "Ünï"
        {"\xd0\x98\xd0\xb3\xd1\x80\xd0\xbe\xd0\xba", "770c6db4443539fa89079b7f4fb309b1"},  // "Игрок"
        {"", "fc5bc365aedf30a88b8904e462e29bde"},
    };
    for (const auto& c : cases) EXPECT_EQ(offline_uuid(c.name), c.uuid) << c.name;
}

TEST(SubstitutePlaceholders, Cases) {
    PlaceholderTable table{
        {"auth_player_name", "Alex"}, {"classpath", "a.jar:b.jar"}, {"tricky", "${auth_player_name}"}};
    struct Case {
        std::string in, out;
    } cases[] = {
        {"${auth_player_name}${unknown}", "Alex${unknown}"},
        {"-cp=${classpath}", "-cp=a.jar:b.jar"},
        {"${auth_player_name}/${auth_player_name}", "Alex/Alex"},
        {"plain", "plain"},
        {"${", "${"},
        {"${unclosed", "${unclosed"},
        {"${x${auth_player_name}}", "${xAlex}"},
        {"$auth_player_name {auth_player_name}", "$auth_player_name {auth_player_name}"},
        // a value is not scanned again
        {"${tricky}", "${auth_player_name}"},
    };
    for (const auto& c : cases) EXPECT_EQ(substitute_placeholders(c.in, table), c.out) << c.in;
}

std::vector<std::string> flags(std::uint32_t memory, std::string_view jvm_args) {
    std::vector<std::string> out;
    append_settings_jvm_flags(memory, jvm_args, out);
    return out;
}

const std::vector<std::string> g1 = {"-XX:+UseG1GC",
                                     "-XX:MaxGCPauseMillis=50",
                                     "-XX:G1HeapRegionSize=8M",
                                     "-XX:+UnlockExperimentalVMOptions",
                                     "-XX:G1NewSizePercent=20",
                                     "-XX:G1ReservePercent=20",
                                     "-XX:+ExplicitGCInvokesConcurrent",
                                     "-XX:+PerfDisableSharedMem"};

std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(JvmFlags, HeapSizes) {
    struct Case {
        std::uint32_t memory;
        std::string xmx, xms;
    } cases[] = {{4096, "-Xmx4096M", "-Xms1024M"}, {512, "-Xmx512M", "-Xms512M"}, {1024, "-Xmx1024M", "-Xms1024M"}};
    for (const auto& c : cases) {
        auto out = flags(c.memory, "");
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0], c.xmx);
        EXPECT_EQ(out[1], c.xms);
    }
}

TEST(JvmFlags, CollectorRule) {
    struct Case {
        std::string jvm_args;
        std::vector<std::string> after_heap;
    } cases[] = {
        {"", g1},
        {"-XX:+UseZGC -Dfoo=1", {"-XX:+UseZGC", "-Dfoo=1"}},
        {"  -Dfoo=1\t-XX:+UseShenandoahGC ", {"-Dfoo=1", "-XX:+UseShenandoahGC"}},
        {"-XX:+UseG1GCX", join(g1, {"-XX:+UseG1GCX"})},
        {"-XX:-UseG1GC", join(g1, {"-XX:-UseG1GC"})},
        {"-Dname=${auth_player_name}", join(g1, {"-Dname=${auth_player_name}"})},
    };
    for (const auto& c : cases) {
        auto expected = join({"-Xmx4096M", "-Xms1024M"}, c.after_heap);
        EXPECT_EQ(flags(4096, c.jvm_args), expected) << c.jvm_args;
    }
}

}  // namespace
}  // namespace hml::install
