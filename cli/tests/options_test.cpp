#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruseng::cli {
namespace {

std::variant<TOptions, TUsageError> Parse(std::vector<const char*> args) {
  args.insert(args.begin(), "ruseng-cli");
  return ParseArguments(static_cast<int>(args.size()), args.data());
}

TOptions Parsed(std::vector<const char*> args) {
  const auto result = Parse(args);
  if (const auto* error = std::get_if<TUsageError>(&result)) ADD_FAILURE() << error->message;
  return std::get_if<TOptions>(&result) ? std::get<TOptions>(result) : TOptions{};
}

TEST(ParseArguments, ReadsOptionsAndFiles) {
  EXPECT_TRUE(Parsed({}).files.empty());
  EXPECT_EQ(Parsed({"a", "-", "b"}).files, (std::vector<std::string>{"a", "-", "b"}));
  EXPECT_EQ(Parsed({"--from", "koi8-r"}).from, "koi8-r");
  EXPECT_EQ(Parsed({"--from=cp866", "x"}).from, "cp866");
  EXPECT_EQ(Parsed({"--fr=cp866"}).from, "cp866");  // a unique prefix
  EXPECT_EQ(Parsed({"--json"}).format, TOutputFormat::Json);
  EXPECT_EQ(Parsed({"--raw"}).format, TOutputFormat::Raw);
  EXPECT_TRUE(Parsed({"--as-is"}).as_is);
  EXPECT_TRUE(Parsed({"--mixed"}).mixed);
  EXPECT_EQ(Parsed({"--", "--json", "-"}).files, (std::vector<std::string>{"--json", "-"}));
  EXPECT_EQ(Parsed({"---read-size=3"}).read_size, 3u);
  EXPECT_TRUE(Parsed({"--help", "--bogus"}).help);
  EXPECT_TRUE(Parsed({"--vers"}).version);
}

TEST(ParseArguments, RejectsWrongCommandLines) {
  const std::vector<std::vector<const char*>> wrong = {
      {"--bogus"},
      {"-x"},
      {"--from"},
      {"--from="},
      {"--raw", "--json"},
      {"--json", "--raw"},
      {"--as-is", "--from=utf-8"},
      {"--json=1"},
      {"---read-size=0"},
      {"---read-size=x"},
      {"--="},
  };
  for (const auto& args : wrong) {
    EXPECT_TRUE(std::holds_alternative<TUsageError>(Parse(args))) << args[0];
  }
}

}  // namespace
}  // namespace ruseng::cli
