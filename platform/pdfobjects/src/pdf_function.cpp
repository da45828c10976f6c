// PDF functions of types 0, 2, 3 and 4. Sizes read from the file are checked
// before anything is allocated; the calculator runs a program without loops
// on a bounded stack.
#include <pdfobjects/pdf_colour.h>

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Limit on the whole sample table, every output of every grid point counted. At 4 bytes a sample
// the largest table takes 16 MiB.
constexpr size_t kMaxSamples = size_t{1} << 22;
// Limit on compiled instructions. Create also derives the limit it passes for the program text
// from it, eight bytes per instruction.
constexpr size_t kMaxProgram = 1 << 16;
constexpr size_t kMaxStack = 100;
// Limit on inputs and on outputs. Arrays that hold a pair per input or output are read with twice
// this limit.
constexpr size_t kMaxIO = 32;

// An array longer than maxCount gives an empty vector, not a shortened one. Callers compare the
// resulting size with the one they need, so an oversized array fails there like a missing one.
std::vector<double> Numbers(GAObject array, size_t maxCount = 1024) {
  std::vector<double> out;
  const int n = GAArraySize(array);
  if (n < 0 || static_cast<size_t>(n) > maxCount) return out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(GANumber(array.getArrayItem(i)));
  return out;
}

// Maps x linearly from [x0, x1] to [y0, y1] without clamping: x = 51 from [0, 255] to [-1, 1]
// gives -1 + 51 * 2 / 255 = -0.6. An interval of no width gives y0, which avoids a division by
// zero.
double Interpolate(double x, double x0, double x1, double y0, double y1) {
  if (x1 == x0) return y0;
  return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

}  // namespace

// ---- PostScript calculator ----------------------------------------------------

struct GOFunction::Program {
  // Run gives control, stack and one-operand operators cases of their own and takes whatever is
  // left as a two-operand operator. A new operator that doesn't pop exactly two values and push
  // one therefore needs its own case there, besides its entry in kOps.
  enum Op : uint8_t {
    kPush,
    kIf,
    kIfElse,
    kJump,
    kAbs,
    kAdd,
    kAtan,
    kCeiling,
    kCos,
    kCvi,
    kCvr,
    kDiv,
    kExp,
    kFloor,
    kIdiv,
    kLn,
    kLog,
    kMod,
    kMul,
    kNeg,
    kRound,
    kSin,
    kSqrt,
    kSub,
    kTruncate,
    kAnd,
    kBitshift,
    kEq,
    kFalse,
    kGe,
    kGt,
    kLe,
    kLt,
    kNe,
    kNot,
    kOr,
    kTrue,
    kXor,
    kCopy,
    kDup,
    kExch,
    kIndex,
    kPop,
    kRoll,
  };
  // One step of the flat program. Targets are indices into `code`; they stay within kMaxProgram,
  // so a double holds them exactly.
  struct Instruction {
    Op op;
    double value = 0.0;  // kPush: the number; kIf/kIfElse/kJump: the target
  };
  // Nested procedures lie inline here, so running needs no recursion. A target equal to
  // code.size() is valid and ends the program.
  std::vector<Instruction> code;

  // Returns null when the text isn't one well-formed procedure in braces.
  static std::shared_ptr<const Program> Parse(const std::string& text);
  // Works in place: the caller puts the inputs on the stack and finds the results on top of it.
  // After false the stack is left half processed and must not be used.
  bool Run(std::vector<double>& stack) const;
};

namespace {

struct OpName {
  const char* name;
  GOFunction::Program::Op op;
};

// Searched from the start for each word while compiling; running uses only the Op values, so the
// order here doesn't matter.
const OpName kOps[] = {
    {"abs", GOFunction::Program::kAbs},
    {"add", GOFunction::Program::kAdd},
    {"atan", GOFunction::Program::kAtan},
    {"ceiling", GOFunction::Program::kCeiling},
    {"cos", GOFunction::Program::kCos},
    {"cvi", GOFunction::Program::kCvi},
    {"cvr", GOFunction::Program::kCvr},
    {"div", GOFunction::Program::kDiv},
    {"exp", GOFunction::Program::kExp},
    {"floor", GOFunction::Program::kFloor},
    {"idiv", GOFunction::Program::kIdiv},
    {"ln", GOFunction::Program::kLn},
    {"log", GOFunction::Program::kLog},
    {"mod", GOFunction::Program::kMod},
    {"mul", GOFunction::Program::kMul},
    {"neg", GOFunction::Program::kNeg},
    {"round", GOFunction::Program::kRound},
    {"sin", GOFunction::Program::kSin},
    {"sqrt", GOFunction::Program::kSqrt},
    {"sub", GOFunction::Program::kSub},
    {"truncate", GOFunction::Program::kTruncate},
    {"and", GOFunction::Program::kAnd},
    {"bitshift", GOFunction::Program::kBitshift},
    {"eq", GOFunction::Program::kEq},
    {"false", GOFunction::Program::kFalse},
    {"ge", GOFunction::Program::kGe},
    {"gt", GOFunction::Program::kGt},
    {"le", GOFunction::Program::kLe},
    {"lt", GOFunction::Program::kLt},
    {"ne", GOFunction::Program::kNe},
    {"not", GOFunction::Program::kNot},
    {"or", GOFunction::Program::kOr},
    {"true", GOFunction::Program::kTrue},
    {"xor", GOFunction::Program::kXor},
    {"copy", GOFunction::Program::kCopy},
    {"dup", GOFunction::Program::kDup},
    {"exch", GOFunction::Program::kExch},
    {"index", GOFunction::Program::kIndex},
    {"pop", GOFunction::Program::kPop},
    {"roll", GOFunction::Program::kRoll},
};

// Compiles one brace-delimited procedure; `code` receives it inline with
// jumps for if/ifelse. Returns false on malformed input.
bool CompileProcedure(QPDFTokenizer& tokenizer, const std::shared_ptr<InputSource>& input,
                      std::vector<GOFunction::Program::Instruction>& code, int depth) {
  using P = GOFunction::Program;
  // Every nested brace is a recursive call, so this bounds the native stack that a deeply nested
  // program can use.
  if (depth > 32) return false;
  // Positions of procedures met but not yet consumed by if/ifelse: each is a
  // pair (start of its jump-over instruction, end).
  std::vector<size_t> pending;
  // The limit covers the whole program, since nested calls append to the same vector. Reaching it
  // ends the loop and fails the compilation.
  while (code.size() < kMaxProgram) {
    // Bad tokens are allowed here so that they come back as a token type, which the default branch
    // rejects together with end of input and types a calculator has no use for.
    QPDFTokenizer::Token token = tokenizer.readToken(input, "function", true, 256);
    switch (token.getType()) {
      case QPDFTokenizer::tt_integer:
      case QPDFTokenizer::tt_real: {
        // A literal too large for a double becomes 0, so that only finite numbers are ever pushed
        // by kPush.
        double value = std::strtod(token.getValue().c_str(), nullptr);
        code.push_back({P::kPush, std::isfinite(value) ? value : 0.0});
        break;
      }
      case QPDFTokenizer::tt_bool:
        code.push_back({token.getValue() == "true" ? P::kTrue : P::kFalse});
        break;
      case QPDFTokenizer::tt_brace_open: {
        // A procedure: jump over it; if/ifelse patch the jump later.
        const size_t jump = code.size();
        code.push_back({P::kJump, 0.0});
        if (!CompileProcedure(tokenizer, input, code, depth + 1)) return false;
        // The target is known only after the body is compiled: the first instruction behind it.
        code[jump].value = static_cast<double>(code.size());
        pending.push_back(jump);
        break;
      }
      case QPDFTokenizer::tt_brace_close:
        // A procedure is no value that could stay on the stack, so one that no if or ifelse
        // consumed makes the program malformed.
        return pending.empty();
      case QPDFTokenizer::tt_word: {
        const std::string& word = token.getValue();
        if (word == "if" || word == "ifelse") {
          const size_t need = word == "if" ? 1 : 2;
          if (pending.size() < need) return false;
          if (word == "if") {
            // jump J over body B: turn J into "if false, jump to end".
            const size_t j = pending.back();
            // The target already lies just behind the body, which is where a false condition has
            // to go, so only the op changes.
            pending.pop_back();
            code[j].op = P::kIf;
          } else {
            // For `0 gt {1} {2} ifelse` the code is 0: push 0, 1: gt, 2: J1, 3: push 1, 4: J2, 5:
            // push 2. J1 pointed to 4 and is set to 5, the start of body2; J2 keeps its target 6.
            // True runs 3 and 4, then leaves; false runs 5. The two bodies must be adjacent, or
            // J1's old target would not be J2.
            const size_t j2 = pending.back();
            pending.pop_back();
            const size_t j1 = pending.back();
            pending.pop_back();
            // [J1 body1][J2 body2] becomes: J1 = if false go to start of
            // body2, end of body1 jumps past body2.
            if (j2 != static_cast<size_t>(code[j1].value)) return false;
            code[j1].op = P::kIfElse;
            code[j1].value = static_cast<double>(j2 + 1);
            code[j2].op = P::kJump;  // reached at the end of body1
          }
          break;
        }
        auto it = std::find_if(std::begin(kOps), std::end(kOps),
                               [&word](const OpName& o) { return word == o.name; });
        // An unknown word fails the whole program at once, so Run never meets an operator it
        // cannot carry out.
        if (it == std::end(kOps)) return false;
        code.push_back({it->op});
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

}  // namespace

// Reads the opening brace itself, because CompileProcedure starts inside a procedure and stops at
// its closing brace. Text behind that last brace is not looked at.
std::shared_ptr<const GOFunction::Program> GOFunction::Program::Parse(const std::string& text) {
  auto input = std::make_shared<BufferInputSource>("function", text);
  QPDFTokenizer tokenizer;
  // Makes the end of the text an ordinary token, so an unclosed procedure fails in the default
  // branch of CompileProcedure.
  tokenizer.allowEOF();
  try {
    QPDFTokenizer::Token first = tokenizer.readToken(input, "function", true, 256);
    if (first.getType() != QPDFTokenizer::tt_brace_open) return nullptr;
    auto program = std::make_shared<Program>();
    if (!CompileProcedure(tokenizer, input, program->code, 0)) return nullptr;
    return program;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Booleans are the numbers 1 and 0 on the same stack. Operators with no usable result, such as a
// division by zero, push 0 and go on; false is returned for too few operands, a full stack or a
// bad count.
bool GOFunction::Program::Run(std::vector<double>& s) const {
  size_t pc = 0;
  // Jumps only go forward, so every instruction runs at most once.
  auto need = [&s](size_t n) { return s.size() >= n; };
  while (pc < code.size()) {
    const Instruction& in = code[pc++];
    // Checked before each instruction, which is enough because one instruction adds at most one
    // value; kCopy, which can add many, checks the limit itself.
    if (s.size() > kMaxStack) return false;
    double a = 0;
    double b = 0;
    switch (in.op) {
      case kPush:
        s.push_back(in.value);
        break;
      case kJump:
        pc = static_cast<size_t>(in.value);
        break;
      // Both conditionals act alike here: they pop the condition and, when it is 0, jump to the
      // target that the compiler chose. The true body simply follows.
      case kIf:
      case kIfElse:
        if (!need(1)) return false;
        a = s.back();
        s.pop_back();
        if (a == 0.0) pc = static_cast<size_t>(in.value);
        break;
      case kTrue:
        s.push_back(1.0);
        break;
      case kFalse:
        s.push_back(0.0);
        break;
      case kAbs:
      case kCeiling:
      case kCos:
      case kCvi:
      case kCvr:
      case kFloor:
      case kLn:
      case kLog:
      case kNeg:
      case kRound:
      case kSin:
      case kSqrt:
      case kTruncate:
      case kNot: {
        if (!need(1)) return false;
        double& x = s.back();
        switch (in.op) {
          case kAbs:
            x = std::fabs(x);
            break;
          case kCeiling:
            x = std::ceil(x);
            break;
          case kCos:
            // Angles are in degrees on the stack and in radians for the library; sin and atan
            // convert in the same way.
            x = std::cos(x * M_PI / 180.0);
            break;
          case kCvi:
          case kTruncate:
            x = std::trunc(x);
            break;
          case kCvr:
            break;
          case kFloor:
            x = std::floor(x);
            break;
          case kLn:
            // Logarithms of zero or less, like square roots of negative numbers, give 0, so no
            // infinity or NaN gets onto the stack.
            x = x > 0 ? std::log(x) : 0.0;
            break;
          case kLog:
            x = x > 0 ? std::log10(x) : 0.0;
            break;
          case kNeg:
            x = -x;
            break;
          case kRound:
            // Halves go up, towards positive infinity: 2.5 becomes 3 and -2.5 becomes -2.
            // std::round would give -3 for the latter.
            x = std::floor(x + 0.5);
            break;
          case kSin:
            x = std::sin(x * M_PI / 180.0);
            break;
          case kSqrt:
            x = x >= 0 ? std::sqrt(x) : 0.0;
            break;
          case kNot:
            // With no separate boolean type, 0 and 1 are negated as truth values and other numbers
            // bit by bit after truncation: 5 becomes -6.
            x = x == 0.0 ? 1.0 : (x == 1.0 ? 0.0 : static_cast<double>(~static_cast<long long>(x)));
            break;
          default:
            break;
        }
        break;
      }
      case kDup:
        if (!need(1)) return false;
        s.push_back(s.back());
        break;
      case kPop:
        if (!need(1)) return false;
        s.pop_back();
        break;
      case kExch:
        if (!need(2)) return false;
        std::swap(s[s.size() - 1], s[s.size() - 2]);
        break;
      case kCopy: {
        if (!need(1)) return false;
        const double n = s.back();
        s.pop_back();
        // The count is already popped, so n is compared with the values below it. The test is made
        // on the double, before the cast, so a negative or huge count is never converted.
        if (n < 0 || n > static_cast<double>(s.size()) || s.size() + n > kMaxStack) return false;
        const size_t count = static_cast<size_t>(n);
        const size_t from = s.size() - count;
        // `from` is a fixed index, so it still points to the first value to copy while the stack
        // grows.
        for (size_t i = 0; i < count; ++i) s.push_back(s[from + i]);
        break;
      }
      case kIndex: {
        if (!need(1)) return false;
        const double n = s.back();
        s.pop_back();
        if (n < 0 || n >= static_cast<double>(s.size())) return false;
        // Counts down from the top once n is popped: 0 repeats the top value, 1 the one below it.
        s.push_back(s[s.size() - 1 - static_cast<size_t>(n)]);
        break;
      }
      case kRoll: {
        if (!need(2)) return false;
        const double j = s.back();
        s.pop_back();
        const double n = s.back();
        s.pop_back();
        // The limit on j keeps the cast to an integer below in range.
        if (n < 0 || n > static_cast<double>(s.size()) || std::fabs(j) > 1e6) return false;
        const long long count = static_cast<long long>(n);
        if (count == 0) break;
        // Reduces j to 0..count-1, since rolling by count changes nothing. For `3 -1 roll`, -1 % 3
        // is -1 and becomes 2.
        long long shift = static_cast<long long>(j) % count;
        if (shift < 0) shift += count;
        // The top `shift` values move below the rest of the group: a b c with `3 1 roll` becomes c
        // a b, and with `3 -1 roll` b c a.
        std::rotate(s.end() - count, s.end() - shift, s.end());
        break;
      }
      default: {
        if (!need(2)) return false;
        // The right operand is on top, so it comes off first: `7 2 sub` has a = 7 and b = 2.
        b = s.back();
        s.pop_back();
        a = s.back();
        s.pop_back();
        double r = 0.0;
        // Integer operators work on truncated copies. The clamp keeps the cast defined, and 1e15
        // is below 2^53, so whole numbers up to there pass through a double exactly.
        const auto ia = static_cast<long long>(std::clamp(a, -1e15, 1e15));
        const auto ib = static_cast<long long>(std::clamp(b, -1e15, 1e15));
        switch (in.op) {
          case kAdd:
            r = a + b;
            break;
          case kSub:
            r = a - b;
            break;
          case kMul:
            r = a * b;
            break;
          case kDiv:
            r = b != 0.0 ? a / b : 0.0;
            break;
          case kIdiv:
            r = ib != 0 ? static_cast<double>(ia / ib) : 0.0;
            break;
          case kMod:
            // The remainder takes the sign of the dividend: -5 and 3 give -2.
            r = ib != 0 ? static_cast<double>(ia % ib) : 0.0;
            break;
          case kAtan: {
            r = std::atan2(a, b) * 180.0 / M_PI;
            // atan2 returns -180 to 180 degrees, while the operator counts from 0 to 360: a = -1
            // and b = 0 give -90, hence 270.
            if (r < 0) r += 360.0;
            break;
          }
          case kExp:
            r = std::pow(a, b);
            break;
          case kAnd:
            // The bitwise operators serve for booleans too, because on 1 and 0 they give the
            // logical result.
            r = static_cast<double>(ia & ib);
            break;
          case kOr:
            r = static_cast<double>(ia | ib);
            break;
          case kXor:
            r = static_cast<double>(ia ^ ib);
            break;
          case kBitshift:
            // A positive count shifts left and a negative one right: 3 by 2 gives 12, and 12 by -2
            // gives 3. Counts of 63 or more in either direction give 0, as C++ doesn't define
            // shifts by the full width.
            r = ib >= 0 ? static_cast<double>(ib < 63 ? ia << ib : 0)
                        : static_cast<double>(-ib < 63 ? ia >> -ib : 0);
            break;
          case kEq:
            r = a == b;
            break;
          case kNe:
            r = a != b;
            break;
          case kGe:
            r = a >= b;
            break;
          case kGt:
            r = a > b;
            break;
          case kLe:
            r = a <= b;
            break;
          case kLt:
            r = a < b;
            break;
          default:
            return false;
        }
        // Catches overflow and cases such as the power of a negative base with a fractional
        // exponent. The other operators can thus rely on finite operands.
        s.push_back(std::isfinite(r) ? r : 0.0);
        break;
      }
    }
  }
  return true;
}

// ---- Functions ------------------------------------------------------------------

GOFunction::~GOFunction() = default;

// Builds a function only if its tables have the sizes that the evaluation indexes without further
// checks; anything else gives null. `depth` counts the type 3 functions around this one, which
// also ends a function that contains itself.
std::shared_ptr<const GOFunction> GOFunction::Create(GAObject object, int depth) {
  if (depth > GOLimits::kMaxObjectDepth) return nullptr;
  try {
    GAObject dict = object.isStream() ? object.getDict() : object;
    if (!dict.isDictionary()) return nullptr;
    GAObject type = dict.getKey("/FunctionType");
    if (!type.isInteger()) return nullptr;
    std::shared_ptr<GOFunction> f(new GOFunction());
    f->mType = static_cast<int>(type.getIntValue());
    f->mDomain = Numbers(dict.getKey("/Domain"), 2 * kMaxIO);
    f->mRange = Numbers(dict.getKey("/Range"), 2 * kMaxIO);
    // /Domain is needed for every type, as a pair per input. /Range may be missing at this point;
    // types 0 and 4 insist on it below, since it alone tells their output count.
    if (f->mDomain.size() < 2 || f->mDomain.size() % 2 != 0) return nullptr;
    f->mOutputCount = f->mRange.size() / 2;
    switch (f->mType) {
      case 0: {
        if (!object.isStream() || f->mOutputCount == 0) return nullptr;
        const size_t m = f->GetInputCount();
        std::vector<double> size = Numbers(dict.getKey("/Size"), kMaxIO);
        if (size.size() != m) return nullptr;
        // Starts from the outputs per grid point and is checked after every factor. Neither side
        // of a multiplication exceeds 2^22, so the product stays within 2^44. A 17 x 17 x 17 grid
        // with 3 outputs needs 14739 samples.
        size_t count = f->mOutputCount;
        for (double s : size) {
          // Written as a negated condition so that a NaN would fail too.
          if (!(s >= 1 && s <= static_cast<double>(kMaxSamples))) return nullptr;
          f->mSize.push_back(static_cast<int>(s));
          count *= static_cast<size_t>(s);
          if (count > kMaxSamples) return nullptr;
        }
        const int bps = GAInteger(dict.getKey("/BitsPerSample"), 0);
        if (bps != 1 && bps != 2 && bps != 4 && bps != 8 && bps != 12 && bps != 16 && bps != 24 &&
            bps != 32) {
          return nullptr;
        }
        f->mBitsPerSample = bps;
        f->mEncode = Numbers(dict.getKey("/Encode"), 2 * kMaxIO);
        // Without a usable /Encode each input spans its whole grid: a size of 5 gives the pair 0
        // 4.
        if (f->mEncode.size() != 2 * m) {
          f->mEncode.clear();
          for (int s : f->mSize) {
            f->mEncode.push_back(0);
            f->mEncode.push_back(s - 1);
          }
        }
        f->mDecode = Numbers(dict.getKey("/Decode"), 2 * kMaxIO);
        // Without a usable /Decode the samples span /Range.
        if (f->mDecode.size() != f->mRange.size()) f->mDecode = f->mRange;
        // Rounded up to whole bytes: 3 samples of 12 bits are 36 bits, so 5 bytes.
        const size_t bytes = (count * static_cast<size_t>(bps) + 7) / 8;
        std::optional<std::string> data = GAGetStreamData(object, bytes + 1024);
        if (!data || data->size() < bytes) return nullptr;
        f->mSamples.resize(count);
        size_t bit = 0;
        const auto* p = reinterpret_cast<const uint8_t*>(data->data());
        for (size_t i = 0; i < count; ++i) {
          uint32_t v = 0;
          for (int k = 0; k < bps; ++k, ++bit) {
            // Samples follow each other as one run of bits, high bit first, with no padding
            // between them. At 12 bits the bytes AB CD EF hold ABC and DEF.
            v = (v << 1) | ((p[bit >> 3] >> (7 - (bit & 7))) & 1u);
          }
          f->mSamples[i] = v;
        }
        break;
      }
      case 2: {
        f->mC0 =
            dict.hasKey("/C0") ? Numbers(dict.getKey("/C0"), kMaxIO) : std::vector<double>{0.0};
        f->mC1 =
            dict.hasKey("/C1") ? Numbers(dict.getKey("/C1"), kMaxIO) : std::vector<double>{1.0};
        if (f->mC0.size() != f->mC1.size() || f->mC0.empty()) return nullptr;
        f->mExponent = GANumber(dict.getKey("/N"), 1.0);
        // The coefficients decide the output count here, whatever /Range says, because Evaluate
        // writes one output per coefficient.
        f->mOutputCount = f->mC0.size();
        break;
      }
      case 3: {
        if (f->GetInputCount() != 1) return nullptr;
        GAObject functions = dict.getKey("/Functions");
        const int k = GAArraySize(functions);
        if (k < 1 || k > 256) return nullptr;
        for (int i = 0; i < k; ++i) {
          auto sub = Create(functions.getArrayItem(i), depth + 1);
          if (!sub) return nullptr;
          f->mFunctions.push_back(sub);
        }
        f->mBounds = Numbers(dict.getKey("/Bounds"), 256);
        f->mEncode = Numbers(dict.getKey("/Encode"), 512);
        // k functions need k - 1 inner bounds and k encode pairs. Evaluate relies on this when it
        // uses the index it found in the bounds for all three lists.
        if (f->mBounds.size() != static_cast<size_t>(k - 1) ||
            f->mEncode.size() != static_cast<size_t>(2 * k)) {
          return nullptr;
        }
        if (f->mOutputCount == 0) f->mOutputCount = f->mFunctions[0]->GetOutputCount();
        break;
      }
      case 4: {
        if (!object.isStream() || f->mOutputCount == 0) return nullptr;
        std::optional<std::string> text = GAGetStreamData(object, kMaxProgram * 8);
        if (!text) return nullptr;
        f->mProgram = Program::Parse(*text);
        if (!f->mProgram) return nullptr;
        break;
      }
      default:
        return nullptr;
    }
    // Repeated for all types because types 2 and 3 set their output count only in the switch.
    if (f->mOutputCount == 0 || f->mOutputCount > kMaxIO || f->GetInputCount() > kMaxIO) {
      return nullptr;
    }
    return f;
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Accepts one function or an array of them. One bad element empties the whole list, so that
// positions in a returned list always match those in the array.
std::vector<std::shared_ptr<const GOFunction>> GOFunction::CreateList(GAObject object) {
  std::vector<std::shared_ptr<const GOFunction>> list;
  if (object.isArray()) {
    const int n = object.getArrayNItems();
    if (n > static_cast<int>(kMaxIO)) return {};
    for (int i = 0; i < n; ++i) {
      auto f = Create(object.getArrayItem(i));
      if (!f) return {};
      list.push_back(f);
    }
  } else if (auto f = Create(object)) {
    list.push_back(f);
  }
  return list;
}

// Interpolates linearly between the 2^m grid points around the input. `in` must already be clamped
// to the domain.
bool GOFunction::EvaluateSampled(const std::vector<double>& in, std::vector<double>& out) const {
  const size_t m = GetInputCount();
  if (m > 8) return false;  // 2^m corners
  std::vector<double> e(m);
  std::vector<int> lo(m);
  std::vector<double> frac(m);
  for (size_t i = 0; i < m; ++i) {
    e[i] =
        Interpolate(in[i], mDomain[2 * i], mDomain[2 * i + 1], mEncode[2 * i], mEncode[2 * i + 1]);
    e[i] = std::clamp(e[i], 0.0, static_cast<double>(mSize[i] - 1));
    // The lower point stops one short of the last, so that an upper neighbour exists. With size 5,
    // domain 0 1 and encode 0 4, x = 0.6875 gives e = 2.75, lo = 2 and frac = 0.75; x = 1 gives lo
    // = 3 and frac = 1.
    lo[i] = std::min(static_cast<int>(std::floor(e[i])), std::max(mSize[i] - 2, 0));
    frac[i] = e[i] - lo[i];
  }
  // The largest sample value, such as 255 for 8 bits. Computed in floating point because a 32-bit
  // shift would overflow at 32 bits per sample.
  const double maxSample = std::ldexp(1.0, mBitsPerSample) - 1.0;
  out.assign(mOutputCount, 0.0);
  for (size_t corner = 0; corner < (size_t{1} << m); ++corner) {
    double weight = 1.0;
    size_t index = 0;
    size_t stride = 1;
    for (size_t i = 0; i < m; ++i) {
      // Bit i of `corner` picks the lower or upper neighbour in dimension i. The weights of all
      // corners add up to 1.
      const bool up = ((corner >> i) & 1u) != 0;
      int at = lo[i] + (up ? 1 : 0);
      // Matters for a dimension of size 1, which has no upper neighbour; its fraction is 0, so
      // that corner carries no weight.
      if (at >= mSize[i]) at = mSize[i] - 1;
      weight *= up ? frac[i] : 1.0 - frac[i];
      // The first input varies fastest: in a 2 x 3 grid the point (1, 2) has index 1 + 2 * 2 = 5.
      index += static_cast<size_t>(at) * stride;
      stride *= static_cast<size_t>(mSize[i]);
    }
    if (weight == 0.0) continue;
    for (size_t j = 0; j < mOutputCount; ++j) {
      out[j] += weight * mSamples[index * mOutputCount + j];
    }
  }
  for (size_t j = 0; j < mOutputCount; ++j) {
    out[j] = Interpolate(out[j], 0.0, maxSample, mDecode[2 * j], mDecode[2 * j + 1]);
  }
  return true;
}

// Surplus inputs are ignored. The input is copied before any output is written, so both arguments
// may be the same vector.
bool GOFunction::Evaluate(const std::vector<double>& input, std::vector<double>& output) const {
  const size_t m = GetInputCount();
  if (input.size() < m) return false;
  std::vector<double> in(m);
  for (size_t i = 0; i < m; ++i) {
    // std::clamp needs its lower limit not to exceed the upper one. With a reversed pair the max
    // makes both equal to the first number.
    in[i] = std::clamp(std::isfinite(input[i]) ? input[i] : 0.0, mDomain[2 * i],
                       std::max(mDomain[2 * i], mDomain[2 * i + 1]));
  }
  bool ok = false;
  switch (mType) {
    case 0:
      ok = EvaluateSampled(in, output);
      break;
    case 2: {
      const double x = in[0];
      const double xn = std::pow(x, mExponent);
      output.resize(mC0.size());
      // With C0 = 1, C1 = 0.2 and exponent 2, x = 0.5 gives 1 + 0.25 * (0.2 - 1) = 0.8. A power
      // that isn't finite, such as 0 to a negative exponent, is dealt with by the final loop.
      for (size_t j = 0; j < mC0.size(); ++j) output[j] = mC0[j] + xn * (mC1[j] - mC0[j]);
      ok = true;
      break;
    }
    case 3: {
      const double x = in[0];
      // Finds the piece that holds x; a value equal to a bound belongs to the piece above it. With
      // domain 0 1, bound 0.5 and encode 0 1 0 1, x = 0.75 picks piece 1 and reaches its function
      // as 0.5.
      size_t k = 0;
      while (k < mBounds.size() && x >= mBounds[k]) ++k;
      const double low = k == 0 ? mDomain[0] : mBounds[k - 1];
      const double high = k == mBounds.size() ? mDomain[1] : mBounds[k];
      const double e = Interpolate(x, low, high, mEncode[2 * k], mEncode[2 * k + 1]);
      ok = mFunctions[k]->Evaluate({e}, output);
      break;
    }
    case 4: {
      std::vector<double> stack(in);
      stack.reserve(kMaxStack + 8);
      if (!mProgram->Run(stack) || stack.size() < mOutputCount) return false;
      // The results are the topmost values, the last output on top. Whatever the program left
      // below them is ignored.
      output.assign(stack.end() - static_cast<long>(mOutputCount), stack.end());
      ok = true;
      break;
    }
    default:
      return false;
  }
  if (!ok) return false;
  for (size_t j = 0; j < output.size(); ++j) {
    if (!std::isfinite(output[j])) output[j] = 0.0;
    // Outputs without a pair in /Range, which types 2 and 3 may lack, stay unclamped.
    if (2 * j + 1 < mRange.size()) {
      output[j] = std::clamp(output[j], mRange[2 * j], std::max(mRange[2 * j], mRange[2 * j + 1]));
    }
  }
  return true;
}
