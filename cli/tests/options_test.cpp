/*
 * Checks what ParseArguments makes of a command line: the fields of TOptions when it is accepted,
 * the exact message of TUsageError when it is refused. Tests of accepted input go through Parsed,
 * which reports an unexpected error as a test failure; tests of refused input call Parse and look
 * into the variant themselves. Two settings are also read from environment variables, so that test
 * sets them before parsing and clears them at the end.
 */
#include "options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ruseng::cli {
namespace {

std::variant<TOptions, TUsageError> Parse(std::vector<const char*> args) {
  // The vector is a by-value copy, so the program name can be put in the argv[0] place without
  // changing the caller's rows.
  args.insert(args.begin(), "ruseng-cli");
  return ParseArguments(static_cast<int>(args.size()), args.data());
}

TOptions Parsed(std::vector<const char*> args) {
  const auto result = Parse(args);
  // ADD_FAILURE is not fatal, so it may stand in a function that returns a value; the caller then
  // goes on with default options.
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
  EXPECT_EQ(Parsed({"--protect=p.txt"}).protect_file, "p.txt");
  // Naming a protect file turns on mixed too, without --mixed being given.
  EXPECT_TRUE(Parsed({"--protect", "p.txt"}).mixed);
  EXPECT_EQ(Parsed({"--mixed-allow=a.txt"}).allow_file, "a.txt");
  EXPECT_EQ(Parsed({"--", "--json", "-"}).files, (std::vector<std::string>{"--json", "-"}));
  // Once --help is given, the unknown option after it is not reported.
  EXPECT_TRUE(Parsed({"--help", "--bogus"}).help);
  EXPECT_TRUE(Parsed({"--vers"}).version);
}

TEST(ParseArguments, RejectsWrongCommandLines) {
  struct TRow {
    std::vector<const char*> args;
    const char* message;
  };
  // The message on a clash of --raw and --json names them in the order given, hence a row for each
  // order.
  const std::vector<TRow> rows = {
      {{"--bogus"}, "unrecognized option '--bogus'"},
      {{"-x"}, "invalid option -- 'x'"},
      {{"--from"}, "option '--from' requires an argument"},
      {{"--from="}, "empty encoding name"},
      {{"--raw", "--json"}, "options '--raw' and '--json' cannot be used together"},
      {{"--json", "--raw"}, "options '--json' and '--raw' cannot be used together"},
      {{"--as-is", "--from=utf-8"}, "options '--as-is' and '--from' cannot be used together"},
      {{"--json=1"}, "option '--json' doesn't allow an argument"},
      {{"--j"}, "option '--j' is ambiguous"},
      {{"--bogus=1"}, "unrecognized option '--bogus=1'"},
      // No option has an empty name.
      {{"--="}, "unrecognized option '--='"},
      {{"--=x"}, "unrecognized option '--=x'"},
  };
  for (const TRow& row : rows) {
    const auto result = Parse(row.args);
    // Must be fatal: std::get below would throw if the parse had succeeded.
    ASSERT_TRUE(std::holds_alternative<TUsageError>(result)) << row.args[0];
    EXPECT_EQ(std::get<TUsageError>(result).message, row.message) << row.args[0];
  }
}

TEST(ParseArguments, ReadsJobs) {
  EXPECT_GE(Parsed({}).jobs, 1u);
  EXPECT_EQ(Parsed({"-j", "3"}).jobs, 3u);
  EXPECT_EQ(Parsed({"-j7", "x"}).jobs, 7u);
  EXPECT_EQ(Parsed({"--jobs=2"}).jobs, 2u);
  // "--jo" can only be --jobs, while "--j" also fits --json and is refused as ambiguous.
  EXPECT_EQ(Parsed({"--jo", "5"}).jobs, 5u);
  // The last value is above 4294967295, the 32-bit unsigned maximum.
  for (const char* wrong : {"0", "-1", "x", "", "2x", "99999999999"}) {
    EXPECT_TRUE(std::holds_alternative<TUsageError>(Parse({"-j", wrong}))) << wrong;
  }
}

// The test settings of how input is cut come from the environment; a value
// that is no size is refused, an empty one ignored. (Each test runs in a
// process of its own.)
TEST(ParseArguments, ReadsTheTestSettingsFromTheEnvironment) {
  setenv("RUSENG_READ_SIZE", "3", 1);
  setenv("RUSENG_PIECE_SIZE", "9", 1);
  EXPECT_EQ(Parsed({}).read_size, 3u);
  EXPECT_EQ(Parsed({}).piece_size, 9u);
  setenv("RUSENG_PIECE_SIZE", "", 1);
  EXPECT_EQ(Parsed({}).piece_size, 0u);
  for (const char* wrong : {"0", "x", "2x", "-1"}) {
    // RUSENG_PIECE_SIZE is still empty here, so the error can only come from the read size.
    setenv("RUSENG_READ_SIZE", wrong, 1);
    const auto result = Parse({});
    ASSERT_TRUE(std::holds_alternative<TUsageError>(result)) << wrong;
    EXPECT_EQ(std::get<TUsageError>(result).message,
              std::string("invalid RUSENG_READ_SIZE '") + wrong + "'");
  }
  unsetenv("RUSENG_READ_SIZE");
  unsetenv("RUSENG_PIECE_SIZE");
}

// A message is one line, whatever the argument holds.
TEST(ParseArguments, EscapesControlCharactersInMessages) {
  const auto result = Parse({"--a\nb\x01"});
  ASSERT_TRUE(std::holds_alternative<TUsageError>(result));
  // The newline becomes a backslash and "n", and byte 1 becomes the four characters \x01.
  EXPECT_EQ(std::get<TUsageError>(result).message, "unrecognized option '--a\\nb\\x01'");
}

}  // namespace
}  // namespace ruseng::cli
