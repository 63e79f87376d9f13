// The host's script engine: the language as tables of small scripts with their value or what
// they print, broken scripts with the line of their error, and scripts that must end in an
// error rather than a crash (runaway recursion, deep nesting, every truncation).
#include <gtest/gtest.h>

#include <string>

#include "host/script/engine.h"
#include "sdk/host.h"

namespace {

// Bundles a host Interface with an Engine built on its address; host is declared first, so it is
// constructed before engine takes &host and destroyed after it.
struct Session {
  Interface host;
  script::Engine engine{&host};
};

struct ValueCase {
  const char* script;
  const char* value;  // the print form of the script's value
};

// Each INSTANTIATE_TEST_SUITE_P below adds a named group of ValueCase rows, and every row runs
// through EvaluatesTo.
class ScriptValues : public ::testing::TestWithParam<ValueCase> {};

// Every row gets a fresh Session, so globals set by one script can never be seen by another; on
// failure, the listener log is streamed to show what the engine printed, such as an error line.
TEST_P(ScriptValues, EvaluatesTo) {
  Session session;
  const script::RunResult result = session.engine.Run(GetParam().script);
  EXPECT_TRUE(result.ok) << session.engine.ListenerLog();
  EXPECT_EQ(script::PrintForm(result.value), GetParam().value) << GetParam().script;
}

// Checks how source text is read. The row "\"a\\\"b\\\\c\\n\\t\".count" is the script text
// "a\"b\\c\n\t".count, whose escapes decode to a, ", b, \, c, newline and tab, which is 7
// characters. The @ prefix keeps backslashes verbatim, so the print form doubles each one. A bit
// array prints sorted as ranges, so #{5, 1, 2} becomes #{1..2, 5}. Points print without spaces
// after commas, unlike arrays.
INSTANTIATE_TEST_SUITE_P(
    Literals, ScriptValues,
    ::testing::Values(ValueCase{"1 + 2", "3"}, ValueCase{".5 + 1e3", "1000.5"}, ValueCase{"0x10 + 1", "17"},
                      ValueCase{"\"a\\\"b\\\\c\\n\\t\".count", "7"}, ValueCase{"\"tab\\there\"", "\"tab\\there\""},
                      // \t is a tab; an unknown escape such as \x keeps its backslash.
                      ValueCase{"\"C:\\temp\\x\"", "\"C:\\temp\\\\x\""}, ValueCase{"#view_camera", "#view_camera"},
                      ValueCase{"#(true, false, on, off, undefined, ok)", "#(true, false, true, false, undefined, OK)"},
                      ValueCase{"#(1, \"two\", #three, 4.5)", "#(1, \"two\", #three, 4.5)"}, ValueCase{"#()", "#()"},
                      ValueCase{"#{32}", "#{32}"}, ValueCase{"#{1, 3..5}", "#{1, 3..5}"},
                      ValueCase{"#{5, 1, 2}", "#{1..2, 5}"}, ValueCase{"[1, 2]", "[1,2]"},
                      ValueCase{"[0.5, -2, 3e2]", "[0.5,-2,300]"},
                      ValueCase{"-- a comment\n/* a block\ncomment */ 5 -- another", "5"},
                      ValueCase{"x = 1 + \\\n 2\nx", "3"}, ValueCase{"@\"C:\\temp\\new\"", "\"C:\\\\temp\\\\new\""}));

// Integer division truncates toward zero, so -7 / 2 gives -3, not -4, and a float on either side
// gives a float. The row "false and undefinedNameNeverRead" shows short-circuiting: the right side
// is never looked up, or it would be a runtime error. 3037000500 squared exceeds
// 9223372036854775807, so "> 0" holds only if the product did not wrap negative.
INSTANTIATE_TEST_SUITE_P(
    Arithmetic, ScriptValues,
    ::testing::Values(ValueCase{"7 / 2", "3"}, ValueCase{"7 / 2.0", "3.5"}, ValueCase{"-7 / 2", "-3"},
                      ValueCase{"2 ^ 10", "1024"}, ValueCase{"2 + 3 * 4 - 1", "13"}, ValueCase{"(2 + 3) * 4", "20"},
                      ValueCase{"-3 + 1", "-2"}, ValueCase{"1 +\n 2", "3"}, ValueCase{"\"ab\" + \"cd\"", "\"abcd\""},
                      ValueCase{"3 > 2.5", "true"}, ValueCase{"2 == 2.0", "true"}, ValueCase{"\"a\" == \"A\"", "false"},
                      ValueCase{"#VIEW_camera == #view_CAMERA", "true"}, ValueCase{"\"a\" < \"b\"", "true"},
                      ValueCase{"true and not false", "true"}, ValueCase{"false or 1 < 2", "true"},
                      ValueCase{"false and undefinedNameNeverRead", "false"},
                      ValueCase{"[1, 2, 3] + [1, 1, 1]", "[2,3,4]"}, ValueCase{"[1, 2, 3] * 2", "[2,4,6]"},
                      ValueCase{"-[1, 2, 3]", "[-1,-2,-3]"}, ValueCase{"#(1) + #(2, 3)", "#(1, 2, 3)"},
                      // Integers that overflow become floats rather than wrapping round.
                      ValueCase{"9223372036854775807 + 1 > 0", "true"},
                      ValueCase{"(3037000500 * 3037000500) > 0", "true"}));

// Whole floats keep ".0" (90.0), 6.5 stays as it is, and 1/3 shows six decimals. A failed text
// conversion gives undefined rather than an error, and 3.9 truncates to 3. The last two rows show
// that "as" binds tighter than "+".
INSTANTIATE_TEST_SUITE_P(
    Conversions, ScriptValues,
    ::testing::Values(ValueCase{"12 as string", "\"12\""}, ValueCase{"6.5 as string", "\"6.5\""},
                      ValueCase{"90.0 as string", "\"90.0\""}, ValueCase{"(1.0 / 3) as string", "\"0.333333\""},
                      ValueCase{"\"42\" as integer", "42"}, ValueCase{"\"4.5\" as float", "4.5"},
                      ValueCase{"\"abc\" as integer", "undefined"}, ValueCase{"3.9 as integer", "3"},
                      ValueCase{"\"foo\" as name", "#foo"}, ValueCase{"#bar as string", "\"bar\""},
                      ValueCase{"#(1, 2) as string", "\"#(1, 2)\""}, ValueCase{"#{2, 4} as array", "#(2, 4)"},
                      ValueCase{"(2 as string) + \"x\"", "\"2x\""}, ValueCase{"2 as string + \"x\"", "\"2x\""}));

// Indexes start at 1, and assigning past the end fills the gap with undefined. "b = a" shares one
// array, so appending through b changes a, while copy breaks the sharing. In #{1, 3..5}, b[i]
// tells membership, count is the highest member (5) and numberSet is how many members there are
// (1, 3, 4, 5 = 4). findItem gives 0 when the item is absent, and point fields read back as
// floats.
INSTANTIATE_TEST_SUITE_P(
    Collections, ScriptValues,
    ::testing::Values(
        ValueCase{"#(10, 20, 30)[1]", "10"}, ValueCase{"a = #(10, 20, 30); a[a.count]", "30"},
        ValueCase{"a = #(1, 2); a[2] += 5; a", "#(1, 7)"}, ValueCase{"a = #(1); a[3] = 9; a", "#(1, undefined, 9)"},
        ValueCase{"a = #(); append a 3; append a 4; #(a.count, findItem a 4, findItem a 5)", "#(2, 2, 0)"},
        ValueCase{"a = #(1, 2, 3); deleteItem a 2; a", "#(1, 3)"},
        ValueCase{"a = #(1); b = a; append b 2; a", "#(1, 2)"},
        ValueCase{"a = #(1); b = copy a; append b 2; a", "#(1)"},
        ValueCase{"b = #{1, 3..5}; #(b[1], b[2], b[4], b[40], b.count, b.numberSet)",
                  "#(true, false, true, false, 5, 4)"},
        ValueCase{"\"abc\"[2]", "\"b\""}, ValueCase{"p = [1, 2, 3]; p.z = 9; p", "[1,2,9]"},
        ValueCase{"p = [1, 2, 3]; #(p.x, p[2])", "#(1.0, 2.0)"},
        ValueCase{"b = box2 1 2 3 4; #(b.x, b.y, b.w, b.h)", "#(1.0, 2.0, 3.0, 4.0)"},
        ValueCase{"m = matrix3 1; m.row4 = [5, 6, 7]; m.pos", "[5,6,7]"},
        ValueCase{"(matrix3 [0,1,0] [-1,0,0] [0,0,1] [1,2,3]).row2", "[-1,0,0]"},
        ValueCase{"normalize [3, 0, 4]", "[0.6,0,0.8]"}, ValueCase{"cross [1, 0, 0] [0, 1, 0]", "[0,0,1]"},
        ValueCase{"substring \"panorama.png\" 1 8", "\"panorama\""},
        ValueCase{"findString \"V_Ray_Tracer\" \"Ray\"", "3"}));

// A block's value is its last expression; () gives undefined, as do an if with no else and a case
// with no match. Counting down by -3 visits 10, 7, 4 and 1, which sum to 22. The float loop sums 0
// + .25 + .5 + .75 + 1 = 2.5, so its end is inclusive. do-while runs before it tests: 2, 4, 6, 8,
// then it stops. Skipping 3 leaves 1 + 2 + 4 + 5 = 12. matchPattern ignores case unless
// ignoreCase:false is given.
INSTANTIATE_TEST_SUITE_P(
    Control, ScriptValues,
    ::testing::Values(
        ValueCase{"(1; 2\n 3)", "3"}, ValueCase{"()", "undefined"},
        ValueCase{"if 1 > 2 then \"a\" else \"b\"", "\"b\""}, ValueCase{"if false then 1\nelse 2", "2"},
        ValueCase{"if true then\n(\n  1\n)\nelse\n(\n  2\n)", "1"}, ValueCase{"if false do 1", "undefined"},
        ValueCase{"if false then 1", "undefined"}, ValueCase{"x = #b; case x of (#a: 1; #B: 2; default: 3)", "2"},
        ValueCase{"case 9 of\n(\n  1: \"one\"\n  default: \"many\"\n)", "\"many\""},
        ValueCase{"x = 5; case of ((x < 0): \"neg\"; (x > 3): \"big\")", "\"big\""},
        ValueCase{"case 0 of (1: 1)", "undefined"}, ValueCase{"s = 0; for i = 1 to 10 do s += i; s", "55"},
        ValueCase{"s = 0; for i = 10 to 1 by -3 do s += i; s", "22"},
        ValueCase{"s = 0; for i = 1 to 0 do s += 1; s", "0"},
        ValueCase{"s = 0.0; for x = 0.0 to 1.0 by 0.25 do s += x; s", "2.5"},
        ValueCase{"for x in #(1, 2, 3) collect x * x", "#(1, 4, 9)"},
        ValueCase{"for i = 1 to 6 where mod i 2 == 0 collect i", "#(2, 4, 6)"},
        ValueCase{"s = 0; for b in #{2, 5} do s += b; s", "7"}, ValueCase{"i = 0; while i < 5 do i += 1; i", "5"},
        ValueCase{"i = 0; do i += 2 while i < 7; i", "8"},
        ValueCase{"for i = 1 to 10 do if i == 3 do exit with i", "3"},
        ValueCase{"s = 0; for i = 1 to 5 do (if i == 3 do continue; s += i); s", "12"},
        ValueCase{"try (nosuchThing + 1) catch (\"caught\")", "\"caught\""},
        ValueCase{"try\n(\n  1 / 0\n)\ncatch\n(\n  getCurrentException()\n)", "\"-- Runtime error: Divide by zero\""},
        ValueCase{"matchPattern \"V_Ray_Tracer:V_Ray_Tracer\" pattern:\"*V_Ray*\"", "true"},
        ValueCase{"matchPattern \"Default_Scanline_Renderer\" pattern:\"*V_Ray*\"", "false"},
        ValueCase{"#(matchPattern \"abc\" pattern:\"A?C\", matchPattern \"abc\" pattern:\"A?C\" ignoreCase:false)",
                  "#(true, false)"}));

// Function and variable names ignore case. A keyword parameter with no default reads as undefined
// when not passed. later calls sooner, which is defined after it, and still gets 2. fact 10 =
// 3628800 and fib 15 = 610 exercise deep and branching recursion. An fn expression yields the
// function itself as a value.
INSTANTIATE_TEST_SUITE_P(
    Functions, ScriptValues,
    ::testing::Values(
        ValueCase{"fn twice x = x * 2; twice 4", "8"}, ValueCase{"function twice x = (x * 2); twice (twice 3)", "12"},
        ValueCase{"fn Twice x = x * 2; TWICE 4", "8"}, ValueCase{"FOO = 5; foo", "5"},
        ValueCase{"fn none = 42; none()", "42"}, ValueCase{"fn f a b:10 = a + b; #(f 1, f 1 b:5)", "#(11, 6)"},
        ValueCase{"fn f a b: c:3 = #(b, c); f 0", "#(undefined, 3)"}, ValueCase{"fn f x:-1 = x; f()", "-1"},
        ValueCase{"fn g x = (if x > 0 do return \"pos\"; \"neg\"); #(g 1, g -1)", "#(\"pos\", \"neg\")"},
        // A minus right before a number after a space is a negative argument; spaced, a subtraction.
        ValueCase{"fn one x = x; #(one -2, (one 5) - 2, (one 5)-2)", "#(-2, 3, 3)"},
        ValueCase{"fn firstOver xs n = (for x in xs do if x > n do return x; undefined); firstOver #(1, 5, 9) 4", "5"},
        ValueCase{"fn fact n = if n <= 1 then 1 else n * fact (n - 1); fact 10", "3628800"},
        ValueCase{"fn fib n = if n < 2 then n else fib (n - 1) + fib (n - 2); fib 15", "610"},
        ValueCase{"fn later = sooner() + 1\nfn sooner = 1\nlater()", "2"},
        ValueCase{"f = fn inner x = x + 1; f 1", "2"}));

// Declaring "global later" without assigning it yields undefined rather than the no-variable error
// seen for unknown names. In depth 5, each call's own "mine" survives the inner calls, so the
// outermost call returns 5, not 0.
INSTANTIATE_TEST_SUITE_P(
    Scoping, ScriptValues,
    ::testing::Values(
        // A local of a function hides the global of that name.
        ValueCase{"x = 1; fn h = (local x = 2; x); #(h(), x)", "#(2, 1)"},
        // A local of a block ends with the block.
        ValueCase{"y = 1; (local y = 5; y = y + 1); y", "1"}, ValueCase{"(local a = 1; (local a = 2); a)", "1"},
        // The loop variable belongs to the loop.
        ValueCase{"i = 100; for i = 1 to 3 do (); i", "100"},
        // A global assigned at the top level before the function is the function's too.
        ValueCase{"z = 1; fn k = (z = 7); k(); z", "7"},
        // A name first assigned inside a function is its local.
        ValueCase{"fn m = (w = 3; w); m()", "3"}, ValueCase{"fn setG = (global gg = 42); setG(); gg", "42"},
        ValueCase{"global later; later", "undefined"},
        // Parameters and locals are fresh in every call.
        ValueCase{"fn depth n = (local mine = n; if n > 0 do depth (n - 1); mine); depth 5", "5"}));

// execute compiles and runs its text while the script runs; globals it creates, like b, stay
// visible to the calling script afterward.
INSTANTIATE_TEST_SUITE_P(Execute, ScriptValues,
                         ::testing::Values(ValueCase{"execute \"1 + 2\"", "3"},
                                           ValueCase{"a = 5; execute \"a * 2\"", "10"},
                                           ValueCase{"execute \"b = 7\"; b", "7"},
                                           // execute runs in global scope: a function's locals are not seen.
                                           ValueCase{"fn q = (local a = 1; execute \"a\"); a = 9; q()", "9"},
                                           // Texts are data until execute is asked to run them.
                                           ValueCase{"s = \"1 + 2\"; s", "\"1 + 2\""},
                                           ValueCase{"n = \"nosuch()\"; \"x\" + n", "\"xnosuch()\""}));

// Holds a script and its whole expected listener text, with each line ended by "\n".
struct OutputCase {
  const char* script;
  const char* listener;  // everything the listener shows
};

class ScriptOutput : public ::testing::TestWithParam<OutputCase> {};

// Compares two channels: the engine's own ListenerLog, and the host.scriptListener callback, which
// receives each line as a wide string with no newline, so the lambda appends one.
TEST_P(ScriptOutput, ShowsOnListener) {
  Interface host;
  std::string lines;
  // Each wide character is narrowed to char one by one, which suits the ASCII-only text of these
  // rows.
  host.scriptListener = [&lines](const std::wstring& line) { lines += std::string(line.begin(), line.end()) + "\n"; };
  script::Engine engine(&host);
  // The RunResult is ignored; only output is compared, including an error line that follows
  // earlier output.
  engine.Run(GetParam().script);
  EXPECT_EQ(engine.ListenerLog(), GetParam().listener);
  EXPECT_EQ(lines, GetParam().listener) << "the host's listener gets the same lines";
}

// format adds no newline itself, so "a" and "b\n" join into "ab". Output left unterminated at the
// end still appears as a line ("no end\n"). print shows strings quoted, while % in format inserts
// arguments unquoted. The last row shows that output written before a runtime error is kept.
INSTANTIATE_TEST_SUITE_P(Printing, ScriptOutput,
                         ::testing::Values(OutputCase{"print \"hi\"", "\"hi\"\n"},
                                           OutputCase{"PRINT 3; Print #(1, [1,2,3])", "3\n#(1, [1,2,3])\n"},
                                           OutputCase{"format \"x=% y=%\\n\" 1 \"s\"", "x=1 y=s\n"},
                                           OutputCase{"format \"no end\"", "no end\n"},
                                           OutputCase{"format \"a\"; format \"b\\n\"; print 1", "ab\n1\n"},
                                           OutputCase{"fn show x = print x; for i = 1 to 3 do show i", "1\n2\n3\n"},
                                           OutputCase{"print (execute \"\\\"quoted\\\"\")", "\"quoted\"\n"},
                                           OutputCase{"format \"%\" 2; 1 + nosuch",
                                                      "2\n-- Runtime error: line 1: No variable named \"nosuch\"\n"}));

// listener holds the exact whole log expected, not just its last line.
struct ErrorCase {
  const char* script;
  const char* listener;  // the whole listener: what ran before the error, then the error line
};

class ScriptErrors : public ::testing::TestWithParam<ErrorCase> {};

// A failed run must report ok as false with an Undefined value, whatever it printed before
// failing.
TEST_P(ScriptErrors, StopWithLineOnListener) {
  Session session;
  const script::RunResult result = session.engine.Run(GetParam().script);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.value.kind, script::Kind::Undefined);
  EXPECT_EQ(session.engine.ListenerLog(), GetParam().listener) << GetParam().script;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, ScriptErrors,
    ::testing::Values(
        // A syntax error anywhere runs nothing, not even the lines before it.
        ErrorCase{"print 1\n1 +", "-- Syntax error: line 2: expected an expression, got end of script\n"},
        ErrorCase{"print 1\nx = 1\nif x then", "-- Syntax error: line 3: expected an expression, got end of script\n"},
        ErrorCase{"print 1\n)", "-- Syntax error: line 2: expected an expression, got )\n"},
        ErrorCase{"(\n1\n2", "-- Syntax error: line 3: expected ), got end of script\n"},
        ErrorCase{"print \"abc\n\n", "-- Syntax error: line 1: string not closed with \"\n"},
        ErrorCase{"1\n/* open", "-- Syntax error: line 2: comment not closed with */\n"},
        ErrorCase{"x = 1 ` 2", "-- Syntax error: line 1: unexpected character '`'\n"},
        ErrorCase{"for i = 1 do 2", "-- Syntax error: line 1: expected \"to\", got do\n"},
        ErrorCase{"fn f x = (\nreturn\n", "-- Syntax error: line 3: expected ), got end of script\n"},
        ErrorCase{"return 1", "-- Syntax error: line 1: return outside a function\n"},
        ErrorCase{"mapped fn show x = print x", "-- Syntax error: line 1: mapped functions are not supported\n"},
        ErrorCase{"1 + 2 = 3", "-- Syntax error: line 1: cannot assign to this expression\n"},
        ErrorCase{"a = #(1, 2", "-- Syntax error: line 1: expected , or ), got end of script\n"},
        ErrorCase{"p = [1]", "-- Syntax error: line 1: a point has 2 or 3 parts\n"},
        ErrorCase{"x = 99999999999999999999", "-- Syntax error: line 1: number too large: 99999999999999999999\n"},
        ErrorCase{"$'unclosed", "-- Syntax error: line 1: path name not closed with '\n"},
        ErrorCase{"#", "-- Syntax error: line 1: '#' must start a name, #( or #{\n"}));

// Unlike syntax errors, lines before a runtime error do run (print 1 shows) and nothing after it
// does. w, first assigned inside m, is not visible at the top level. A far index on assignment is
// refused instead of growing the array, unlike a[3] = 9 on a one-item array. "if 1" is not treated
// as true. Doubling "ab" forty times would pass the string size limit.
INSTANTIATE_TEST_SUITE_P(
    Runtime, ScriptErrors,
    ::testing::Values(
        ErrorCase{"print 1\nprint nosuch\nprint 3", "1\n-- Runtime error: line 2: No variable named \"nosuch\"\n"},
        ErrorCase{"nosuchFunction 3", "-- Runtime error: line 1: No variable named \"nosuchFunction\"\n"},
        ErrorCase{"fn m = (w = 3; w); m()\nw", "-- Runtime error: line 2: No variable named \"w\"\n"},
        ErrorCase{"x = undefined\nx 3", "-- Runtime error: line 2: Call needs function or class, got: undefined\n"},
        ErrorCase{"a = #(1, 2)\na[3]", "-- Runtime error: line 2: Array index out of range: 3 (count 2)\n"},
        ErrorCase{"a = #(1, 2)\n\na[0]",
                  "-- Runtime error: line 3: Array index out of range: 0 (indexes start at 1)\n"},
        ErrorCase{"a = #(1)\na[100000000] = 1",
                  "-- Runtime error: line 2: Array index out of range: 100000000 (count 1)\n"},
        ErrorCase{"fn f x = x\nf 1 2",
                  "-- Runtime error: line 2: Wrong number of arguments in call to f(): got 2, expected 1\n"},
        ErrorCase{"1 / 0", "-- Runtime error: line 1: Divide by zero\n"},
        ErrorCase{"x = 1\nnormalize 5", "-- Runtime error: line 2: normalize needs a point, got 5\n"},
        ErrorCase{"bitmap \"wide\" 2", "-- Runtime error: line 1: bitmap needs a number, got \"wide\"\n"},
        ErrorCase{"\"a\" + 1", "-- Runtime error: line 1: No \"+\" function for \"a\" and 1\n"},
        ErrorCase{"if 1 then 2", "-- Runtime error: line 1: \"if\"'s test must be true or false, got 1\n"},
        ErrorCase{"x = 5\nx.nothing", "-- Runtime error: line 2: Unknown property: \"nothing\" in 5\n"},
        ErrorCase{"$'No Such Node'.name", "-- Runtime error: line 1: Unknown property: \"name\" in undefined\n"},
        ErrorCase{"for i = 1 to 3 by 0 do ()", "-- Runtime error: line 1: a loop step of 0 never ends\n"},
        ErrorCase{"exit", "-- Runtime error: line 1: exit outside a loop\n"},
        ErrorCase{"fn f = (1\ncontinue)\nf()", "-- Runtime error: line 2: continue outside a loop\n"},
        ErrorCase{
            "execute \"1 +\"",
            "-- Runtime error: line 1: in execute, line 1 of the text: expected an expression, got end of script\n"},
        ErrorCase{"renderWidth = \"wide\"", "-- Runtime error: line 1: renderWidth must be a number, got \"wide\"\n"},
        ErrorCase{"#{0}", "-- Runtime error: line 1: bit array index out of range: 0\n"},
        ErrorCase{"s = \"ab\"\nfor i = 1 to 40 do s = s + s",
                  "-- Runtime error: line 2: string too long (over 64 MiB)\n"},
        ErrorCase{"#{100000000}", "-- Runtime error: line 1: bit array index out of range: 100000000\n"}));

// The listener's last line, where an error is written.
std::string LastLine(const std::string& log) {
  // Drops one trailing newline. For "1\n-- err\n" (9 characters), end is 8.
  const size_t end = log.size() > 0 && log.back() == '\n' ? log.size() - 1 : log.size();
  // Searches back from end - 1 for the previous newline; in the example it finds index 1. An empty
  // log gives npos.
  const size_t start = log.rfind('\n', end == 0 ? 0 : end - 1);
  // Takes the text after that newline up to end, here "-- err". With no earlier newline it takes
  // from 0, so "" gives "" and a one-line log without a newline gives the whole log.
  return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// Builds scripts 100000 levels deep in several syntactic forms; each must fail with an error on
// the listener's last line instead of crashing. The rfind(prefix, 0) == 0 test means the line
// starts with the expected prefix. The try/throwAgain and execute rows pin only "-- Runtime
// error", not which message ends them.
TEST(ScriptDepth, RunawayScriptsEndInAnError) {
  const std::string deepParens = std::string(100000, '(') + "1" + std::string(100000, ')');
  std::string deepMinus, deepNot, deepArrays, deepPower = "2";
  for (int k = 0; k < 100000; ++k) deepMinus += "- ";  // "--" would start a comment
  for (int k = 0; k < 100000; ++k) deepNot += "not ";
  for (int k = 0; k < 100000; ++k) deepArrays += "#(";
  for (int k = 0; k < 100000; ++k) deepPower += "^2";
  std::string longSum = "1", longChain = "a = #(1)\na";
  for (int k = 0; k < 100000; ++k) longSum += "+1";
  for (int k = 0; k < 100000; ++k) longChain += ".count";
  // error is a prefix that the last listener line must start with.
  const struct {
    std::string script;
    const char* error;
  } cases[] = {
      {"fn r n = r (n + 1)\nr 0", "-- Runtime error: line 1: Stack overflow"},
      {"fn a n = b n\nfn b n = a n\na 1", "-- Runtime error: line 2: Stack overflow"},
      {"fn r n = (try (r (n + 1)) catch (throwAgain()))\nr 0", "-- Runtime error"},
      {"fn r n = execute \"r 1\"\nr 0", "-- Runtime error"},
      {deepParens, "-- Syntax error: line 1: nested too deeply"},
      {deepMinus + "1", "-- Syntax error: line 1: nested too deeply"},
      {deepNot + "true", "-- Syntax error: line 1: nested too deeply"},
      {deepArrays, "-- Syntax error: line 1: nested too deeply"},
      {deepPower, "-- Syntax error: line 1: nested too deeply"},
      {longSum, "-- Syntax error: line 1: nested too deeply"},
      {longChain, "-- Syntax error: line 2: nested too deeply"},
  };
  // A fresh Session per row keeps one overflow from affecting the next row; messages quote only
  // the first 40 characters, since some scripts run to 200001.
  for (const auto& c : cases) {
    Session session;
    const script::RunResult result = session.engine.Run(c.script);
    EXPECT_FALSE(result.ok) << c.script.substr(0, 40);
    EXPECT_EQ(LastLine(session.engine.ListenerLog()).rfind(c.error, 0), 0u) << c.script.substr(0, 40) << "\n"
                                                                            << LastLine(session.engine.ListenerLog());
  }
}

// 500 levels must succeed, so the depth limit cannot be set low enough to break ordinary
// recursion.
TEST(ScriptDepth, RecursionWellInsideTheLimitRuns) {
  Session session;
  const script::RunResult result = session.engine.Run("fn down n = if n == 0 then 0 else 1 + down (n - 1)\ndown 500");
  EXPECT_TRUE(result.ok) << session.engine.ListenerLog();
  EXPECT_EQ(script::PrintForm(result.value), "500");
}

// Reuses one engine: whatever the aborted run left behind must not block a later run, which has to
// define and call a function normally.
TEST(ScriptDepth, EngineRunsAgainAfterAnOverflow) {
  Session session;
  EXPECT_FALSE(session.engine.Run("fn r n = r (n + 1)\nr 0").ok);
  const script::RunResult again = session.engine.Run("fn twice x = x * 2\ntwice 21");
  EXPECT_TRUE(again.ok) << session.engine.ListenerLog();
  EXPECT_EQ(script::PrintForm(again.value), "42");
}

// Builds a million nested arrays. b = a[1][1] keeps an inner chain alive after a is dropped, then
// b is dropped too; freeing chains this deep must not crash, and the script's value must still be
// 1.
TEST(ScriptDepth, ArrayNestedAMillionDeepIsFreedWithoutCrash) {
  Session session;
  const script::RunResult result =
      session.engine.Run("a = #()\nfor i = 1 to 1000000 do a = #(a)\nb = a[1][1]\na = undefined\nb = undefined\n1");
  EXPECT_TRUE(result.ok) << session.engine.ListenerLog();
  EXPECT_EQ(script::PrintForm(result.value), "1");
}

// "append a a" makes the array hold itself. print must stop somewhere, and this only checks that
// the first three levels appear; a == a must finish as well.
TEST(ScriptDepth, SelfHoldingArrayPrintsWithoutEndlessRecursion) {
  Session session;
  const script::RunResult result = session.engine.Run("a = #(1); append a a; print a; a == a");
  EXPECT_TRUE(result.ok) << session.engine.ListenerLog();
  EXPECT_NE(session.engine.ListenerLog().find("#(1, #(1, #(1,"), std::string::npos);
}

// A script as a host's procedure looks: functions, locals, loops, keyword arguments, texts.
const char kProcedure[] = R"(-- a procedure in the shape of a render script
fn existFile fname = (getFiles fname).count != 0
fn Label prefix k size:512 =
(
  local text = prefix + "_" + (k as string)
  if size > 256 then text + "@" + (size as string) else text
)
fn CollectNames n =
(
  local names = #()
  for k = 0 to n - 1 do
  (
    append names (Label "face" k size:(256 * (k + 1)))
  )
  /* every name once */
  names
)
result = CollectNames 3
print result
result[3]
)";

// Label k = 0 gets size 256, not over 256, giving "face_0"; k = 1 gets 512, giving "face_1@512"; k
// = 2 gets 768, giving "face_2@768". result[3] is the last of these.
TEST(ScriptTruncation, WholeProcedureRuns) {
  Session session;
  const script::RunResult result = session.engine.Run(kProcedure);
  ASSERT_TRUE(result.ok) << session.engine.ListenerLog();
  EXPECT_EQ(script::PrintForm(result.value), "\"face_2@768\"");
  EXPECT_EQ(session.engine.ListenerLog(), "#(\"face_0\", \"face_1@512\", \"face_2@768\")\n");
}

// Starts at length 0, the empty script. Successful cuts are allowed and not checked further.
TEST(ScriptTruncation, EveryTruncationEndsWithoutCrash) {
  const std::string text = kProcedure;
  for (size_t length = 0; length < text.size(); ++length) {
    Session session;
    const script::RunResult result = session.engine.Run(text.substr(0, length));
    // A cut at a line end can be a whole script; any other ends in one error line.
    if (!result.ok) {
      EXPECT_EQ(LastLine(session.engine.ListenerLog()).rfind("-- ", 0), 0u) << length;
    }
  }
}

// Wrapping the procedure in "(\n" and ")" means every shorter prefix leaves the block open, so
// each one must be a syntax error. Starting at 1 ensures the "(" is always included.
TEST(ScriptTruncation, EveryTruncationOfABlockIsRefusedAndRunsNothing) {
  const std::string text = std::string("(\n") + kProcedure + ")";
  for (size_t length = 1; length < text.size(); ++length) {
    Session session;
    const script::RunResult result = session.engine.Run(text.substr(0, length));
    EXPECT_FALSE(result.ok) << length;
    EXPECT_EQ(session.engine.ListenerLog().rfind("-- Syntax error: line ", 0), 0u) << length;
    // A single newline, at the very end, means nothing ran before the refusal, not even "print
    // result".
    EXPECT_EQ(session.engine.ListenerLog().find('\n'), session.engine.ListenerLog().size() - 1) << "one line only";
  }
}

// Globals and functions live across Run calls of one engine: counter starts at 1 and each bump()
// adds one, so two calls give 3. The middle Run's result is ignored.
TEST(ScriptGlobals, LiveAcrossRunsOfOneEngine) {
  Session session;
  ASSERT_TRUE(session.engine.Run("counter = 1\nfn bump = counter += 1").ok);
  session.engine.Run("bump()");
  const script::RunResult result = session.engine.Run("bump(); counter");
  EXPECT_EQ(script::PrintForm(result.value), "3");
}

}  // namespace
