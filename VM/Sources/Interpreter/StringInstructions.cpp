// The typed instructions of strings: the generic operations of group 17,
// the own operations of group 18 (group 19 repeats its entries 3 to 18) and
// the string literals that the byte code interns into the constant-string
// list of their method's block.
//
// A string operand is only used when its words are sound (SCRIPT_MEMORY::
// ContainsString): anything else is a script error, never a read through a
// wild buffer. Sound words name a buffer the machine made for a script's
// text (it claims each one it makes, see IsScriptTextBuffer) or, for a
// text only read, a buffer of script memory; a text is changed or freed
// only through a claimed buffer. Words a script kept of a text it freed,
// whose buffer another owner holds now, are refused whole. Slots need not be aligned: a string is worked on in an
// aligned copy of its three words that is written back when it changed.

#include <new>

#include "KernelCore/Sources/Tools/PadButtonGlyph.h"
#include "VM/Sources/ByteCode/ByteCode.h"
#include "VM/Sources/Interpreter/InstructionFamilies.h"

namespace VYN::VM {

void WriteLocalString(INTERPRETER& t, uint8_t* at, VYN_STRING text) { TakeLocalString(t, at, text); }

void TakeLocalString(INTERPRETER& t, uint8_t* at, VYN_STRING& text) {
  t.AddLocalString(reinterpret_cast<VYN_STRING*>(at));
  // The slot takes the string's three words and the string forgets its
  // buffer. The words are read one by one, as the string's constructor has
  // just stored them: one wider read across those stores waits for them.
  OPERAND::SetWord(at, OPERAND::WordOf(text.GetRawBuffer()));
  OPERAND::SetWord(at + 4, static_cast<uint32_t>(text.GetSize()));
  OPERAND::SetWord(at + 8, static_cast<uint32_t>(text.GetCapacity()));
  ClaimScriptText(at);
  new (&text) VYN_STRING();
}

namespace StringOps {
using namespace OPERAND;

constexpr int32_t SIZE = static_cast<int32_t>(sizeof(VYN_STRING));

using SLOT = STRING_SLOT;

// A sound string at address, loaded into slot; a script error otherwise.
// In line: every string handler checks its operands through it.
[[gnu::always_inline]] inline bool Load(INTERPRETER& t, uint8_t* address, SLOT& slot) {
  if (!ContainsSoundString(address)) {
    t.ScriptError("string outside script memory, damaged or not a text of the scripts");
    return false;
  }
  slot.Load(address);
  return true;
}
// The same for a string the handler changes: its buffer, when it has one,
// must be one the machine made for a script's text.
[[gnu::always_inline]] inline bool LoadToChange(INTERPRETER& t, uint8_t* address, SLOT& slot) {
  if (!ContainsChangeableString(address)) {
    t.ScriptError(SCRIPT_MEMORY::Contains(address, SIZE) && SCRIPT_MEMORY::ContainsString(address)
                      ? "string to change whose buffer is the byte code's own data"
                      : "string outside script memory, damaged or not a text of the scripts");
    return false;
  }
  slot.Load(address);
  return true;
}
// Whether the words at address name a live string buffer that is no text
// of the scripts (and lies outside script memory).
bool NamesAnothersBuffer(const uint8_t* address) {
  uint32_t word[3];
  std::memcpy(word, address, sizeof(word));
  if (word[0] == 0 || word[0] == INTERPRETER::WORD_RESERVED || word[0] == INTERPRETER::WORD_RELEASED) return false;
  return !SoundString(address, nullptr) &&
         IsSoundTextWords(word, nullptr, [](const uint8_t*, int32_t) { return false; });
}
// Stores a changed string back, its buffer (perhaps a new one) the script's.
void StoreChanged(SLOT& slot, uint8_t* address) {
  slot.Store(address);
  ClaimScriptText(address);
}
// A string passed by value (three words on the stack).
bool PopValue(INTERPRETER& t, SLOT& slot) {
  uint8_t words[sizeof(VYN_STRING)];
  if (!t.Pop(words, SIZE)) return false;
  if (!SCRIPT_MEMORY::IsSoundString(words)) {
    t.ScriptError("string value outside script memory, damaged or not a text of the scripts");
    return false;
  }
  slot.Load(words);
  return true;
}
// Pops N address slots, deepest first.
template <size_t N>
bool Pop(INTERPRETER& t, uint8_t* (&slot)[N]) {
  for (size_t i = N; i-- > 0;)
    if (!t.PopAddress(slot[i])) return false;
  return true;
}
bool Writable(INTERPRETER& t, uint8_t* address, int32_t size) {
  if (SCRIPT_MEMORY::Contains(address, size)) return true;
  t.ScriptError("typed operand outside script memory");
  return false;
}

// Whether a text of both lengths together stays within a script's bound;
// a script error otherwise.
bool WithinTextBound(INTERPRETER& t, int32_t left, int32_t right) {
  return WithinScriptTextBound(t, static_cast<int64_t>(left) + right, "string");
}

// ---- group 17 ----
void AddAssign(INTERPRETER& t) {
  uint8_t* s[3];
  SLOT left, right;
  if (!Pop(t, s) || !LoadToChange(t, s[0], left) || !Load(t, s[2], right)) return;
  if (!WithinTextBound(t, left.Get().GetSize(), right.Get().GetSize())) return;
  const VYN_STRING tail(right.Get());
  left.Get() += tail;
  StoreChanged(left, s[0]);
}
void Assign(INTERPRETER& t) {
  uint8_t* s[3];
  SLOT left, right;
  if (!Pop(t, s) || !LoadToChange(t, s[0], left) || !Load(t, s[2], right)) return;
  const VYN_STRING source(right.Get());
  left.Get() = source;
  StoreChanged(left, s[0]);
}
template <bool (*F)(const VYN_STRING&, const VYN_STRING&)>
void Compare(INTERPRETER& t) {
  uint8_t* s[3];
  SLOT left, right;
  if (!Pop(t, s) || !Load(t, s[0], left) || !Load(t, s[2], right) || !Writable(t, s[1], 1)) return;
  s[1][0] = F(left.Get(), right.Get()) ? 1 : 0;
}
bool NotEqual(const VYN_STRING& a, const VYN_STRING& b) { return a != b; }
bool Equal(const VYN_STRING& a, const VYN_STRING& b) { return a == b; }
bool GreaterEqual(const VYN_STRING& a, const VYN_STRING& b) { return a >= b; }
bool Greater(const VYN_STRING& a, const VYN_STRING& b) { return a > b; }
bool LessEqual(const VYN_STRING& a, const VYN_STRING& b) { return a <= b; }
bool Less(const VYN_STRING& a, const VYN_STRING& b) { return a < b; }

void Add(INTERPRETER& t) {
  uint8_t* s[3];
  SLOT left, right;
  if (!Pop(t, s) || !Load(t, s[0], left) || !Load(t, s[2], right) || !Writable(t, s[1], SIZE)) return;
  if (!WithinTextBound(t, left.Get().GetSize(), right.Get().GetSize())) return;
  VYN_STRING text = left.Get() + right.Get();
  // Only a whole text naming a pad button ("BTN n") becomes its glyph: the
  // first letter tells most texts apart without a search.
  if (text.GetBuffer()[0] == 'B')
    if (const char* glyph = PadButtonGlyph(text.GetBuffer())) text = glyph;
  TakeLocalString(t, s[1], text);
}
void Construct(INTERPRETER& t) {
  const int32_t kind = S32(t, 4);
  uint8_t* s[2];
  if (!Pop(t, s) || !Writable(t, s[0], SIZE)) return;
  VYN_STRING* target = reinterpret_cast<VYN_STRING*>(s[0]);
  if (kind == 1) {
    WriteLocalString(t, s[0], VYN_STRING());
    return;
  }
  if (kind == 2) t.AddAttribString(target);
  std::memset(s[0], 0, sizeof(VYN_STRING));
}
void Destroy(INTERPRETER& t) {
  const int32_t kind = S32(t, 4);
  uint8_t* s[2];
  if (!Pop(t, s) || !Writable(t, s[0], SIZE)) return;
  // A text whose buffer another owner holds (the script kept the words of
  // a text already gone) is refused whole; a text never made or already
  // destroyed (a fill pattern), a damaged one and a text of the byte
  // code's own data are forgotten, nothing freed (DestroyString).
  if (NamesAnothersBuffer(s[0])) {
    t.ScriptError("destroy of a string whose buffer is not a text of the scripts");
    return;
  }
  VYN_STRING* target = reinterpret_cast<VYN_STRING*>(s[0]);
  if (kind == 1)
    t.RemoveLocalString(target);
  else if (kind == 2)
    t.RemoveAttribString(target);
  INTERPRETER::DestroyString(target);
}
void CopyConstruct(INTERPRETER& t) {
  uint8_t* s[3];
  SLOT source;
  if (!Pop(t, s) || !Load(t, s[2], source) || !Writable(t, s[0], SIZE)) return;
  const VYN_STRING text(source.Get());
  WriteLocalString(t, s[0], text);
}

// ---- literals ----
int32_t LiteralLength(const uint8_t* at, int32_t left) {
  if (left < 16) return -1;
  int16_t n, p;
  std::memcpy(&n, at + 12, 2);
  std::memcpy(&p, at + 14, 2);
  if (n < 0 || p < 0) return -1;
  return 16 + n + p;
}
// The literal of the running instruction, interned on its first run.
VYN_STRING* Literal(INTERPRETER& t) {
  BYTE_CODE* block = OperandBlock(t, S16(t, 4), S16(t, 6), "string literal of an unknown method");
  if (!block) return nullptr;
  int32_t index = S32(t, 8);
  if (index == -1) {
    const int32_t n = S16(t, 12);
    const uint8_t* text = t.m_instruction + 16;
    VYN_STRING literal(reinterpret_cast<const char*>(text), n);
    int32_t offset = -1;
    if (INTERPRETER::GetOffsetInMethod(0, 321, text, false, offset)) {
      if (n == 4 && std::memcmp(text, "Slid", 4) == 0)
        literal = "RY";
      else if (n == 1 && text[0] == 'Z' && offset == 750)
        literal = "RX";
    }
    index = block->GetStringCount();
    block->AddString(literal);
    SetWord(t.m_instruction + 8, static_cast<uint32_t>(index));
  }
  if (index < 0 || index >= block->GetStringCount()) {
    t.ScriptError("string literal outside its list");
    return nullptr;
  }
  return block->GetString(index);
}
void PushLiteral(INTERPRETER& t) {
  if (VYN_STRING* text = Literal(t))
    t.Push(text, SIZE);
  else
    t.Reserve(SIZE, 0);
}
void ReturnLiteral(INTERPRETER& t) {
  VYN_STRING* text = Literal(t);
  if (text && Writable(t, t.m_result, SIZE)) std::memcpy(t.m_result, static_cast<void*>(text), sizeof(VYN_STRING));
}
void PushLiteralAddress(INTERPRETER& t) { t.PushAddress(Literal(t)); }

// ---- own operations ----
// A:value, A:result -> result = F(value)
template <typename R, R (*F)(const VYN_STRING&)>
void Convert(INTERPRETER& t) {
  uint8_t* s[2];
  SLOT value;
  if (!Pop(t, s) || !Load(t, s[0], value) || !Writable(t, s[1], sizeof(R))) return;
  const R result = F(value.Get());
  std::memcpy(s[1], &result, sizeof(R));
}
uint8_t ToBool(const VYN_STRING& v) { return v.EqualsNoCaseText("true") ? 1 : 0; }
uint8_t ToChar(const VYN_STRING& v) { return static_cast<uint8_t>(static_cast<uint32_t>(v.ToInt()) & 0xFF); }
int32_t ToInt(const VYN_STRING& v) { return v.ToInt(); }
float ToFloat(const VYN_STRING& v) { return v.ToFloat(); }
int32_t Length(const VYN_STRING& v) { return v.GetSize(); }

// A:string, A:result, V:index; the index checked against the length (equal
// reads the terminator).
bool IndexOperands(INTERPRETER& t, uint8_t* (&s)[2], SLOT& text, int32_t& index, int32_t resultSize) {
  uint32_t word;
  if (!t.PopWord(word) || !Pop(t, s) || !Load(t, s[0], text) || !Writable(t, s[1], resultSize)) return false;
  index = static_cast<int32_t>(word);
  if (index < 0 || index > text.Get().GetSize()) {
    t.ScriptError("string index out of range");
    return false;
  }
  return true;
}
void CharAt(INTERPRETER& t) {
  uint8_t* s[2] = {nullptr, nullptr};
  SLOT text;
  int32_t index;
  if (IndexOperands(t, s, text, index, SIZE)) {
    WriteLocalString(t, s[1], VYN_STRING(text.Get().GetChar(index), 1));
  } else if (t.GetState() == INTERPRETER::BREAKED && s[1] && SCRIPT_MEMORY::Contains(s[1], SIZE)) {
    WriteLocalString(t, s[1], VYN_STRING(" "));
  }
}
void CharCodeAt(INTERPRETER& t) {
  uint8_t* s[2] = {nullptr, nullptr};
  SLOT text;
  int32_t index;
  int32_t code = -1;
  if (IndexOperands(t, s, text, index, 4)) code = static_cast<signed char>(text.Get().GetChar(index));
  else if (!(s[1] && SCRIPT_MEMORY::Contains(s[1], 4))) return;
  std::memcpy(s[1], &code, 4);
}
// A:string, _, V:index, V:text
void SetChar(INTERPRETER& t) {
  SLOT value, target;
  uint32_t index;
  uint8_t* s[2];
  if (!PopValue(t, value) || !t.PopWord(index) || !Pop(t, s) || !LoadToChange(t, s[0], target)) return;
  const int32_t i = static_cast<int32_t>(index);
  if (i < 0 || i >= target.Get().GetSize()) {
    t.ScriptError("string index out of range");
    return;
  }
  if (value.Get().GetSize() != 1) t.ScriptError("one character expected");
  // An empty text has no first character: nothing is written.
  if (value.Get().GetSize() >= 1) target.Get().SetChar(i, value.Get().GetChar(0));
}
template <void (*F)(VYN_STRING&)>
void InPlace(INTERPRETER& t) {
  uint8_t* s[2];
  SLOT text;
  if (!Pop(t, s)) return;
  // The length is recomputed from the buffer: only the buffer must be sound.
  if (!LoadToChange(t, s[0], text)) return;
  F(text.Get());
  StoreChanged(text, s[0]);
}
void UpdateLength(VYN_STRING& v) { v.UpdateLength(); }
void MakeUpper(VYN_STRING& v) { v.ToUpper(); }
void MakeLower(VYN_STRING& v) { v.ToLower(); }
// A:string, A:result, V:text
void Find(INTERPRETER& t) {
  SLOT pattern, text;
  uint8_t* s[2];
  if (!PopValue(t, pattern) || !Pop(t, s) || !Load(t, s[0], text) || !Writable(t, s[1], 4)) return;
  const int32_t at = text.Get().Find(pattern.Get(), 0);
  std::memcpy(s[1], &at, 4);
}
template <VYN_STRING (VYN_STRING::*F)() const>
void CaseCopy(INTERPRETER& t) {
  uint8_t* s[2];
  SLOT value;
  if (!Pop(t, s) || !Load(t, s[0], value) || !Writable(t, s[1], SIZE)) return;
  // A new local text, as every text an instruction makes: the slot's former
  // local text goes, and the thread's end frees this one.
  VYN_STRING text = (value.Get().*F)();
  TakeLocalString(t, s[1], text);
}

constexpr INSTRUCTION_ENTRY NONE = {nullptr, 4, nullptr, 0};
constexpr INSTRUCTION_ENTRY E(HANDLER handler, int16_t length = 4) { return {handler, length, nullptr, 0}; }

const INSTRUCTION_ENTRY MAIN[62] = {
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, E(AddAssign),                    // 0-9
    NONE, NONE, NONE, E(Assign), NONE, NONE, NONE, NONE, NONE, NONE,                       // 10-19
    E(Compare<NotEqual>), E(Compare<Equal>), E(Compare<GreaterEqual>), E(Compare<Greater>),  // 20-23
    E(Compare<LessEqual>), E(Compare<Less>), NONE, NONE, NONE, E(Add),                     // 24-29
    NONE, NONE, NONE, NONE, NONE, NONE, E(Destroy, 8), E(Construct, 8), NONE, NONE,        // 30-39
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,                            // 40-49
    NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, E(CopyConstruct), NONE,                // 50-59
    NONE, NONE,                                                                            // 60-61
};
const INSTRUCTION_ENTRY OWN[19] = {
    {PushLiteral, 0, LiteralLength, 0},
    {ReturnLiteral, 0, LiteralLength, 0},
    {PushLiteralAddress, 0, LiteralLength, 0},
    E(Convert<uint8_t, ToBool>),
    E(Convert<uint8_t, ToChar>),
    E(Convert<int32_t, ToInt>),
    E(Convert<float, ToFloat>),
    E(Convert<int32_t, Length>),
    E(CharAt),
    E(SetChar),
    E(InPlace<UpdateLength>),
    E(SaveString),
    E(LoadString),
    E(Find),
    E(CaseCopy<&VYN_STRING::GetUpper>),
    E(CaseCopy<&VYN_STRING::GetLower>),
    E(InPlace<MakeUpper>),
    E(InPlace<MakeLower>),
    E(CharCodeAt),
};
}  // namespace StringOps

bool WithinScriptTextBound(INTERPRETER& t, int64_t length, const char* what) {
  if (length <= SCRIPT_TEXT_MAX_LENGTH) return true;
  t.ScriptError(VYN_STRING().Format("%s of %lld letters is longer than a script's text may be (%d letters)", what,
                                    static_cast<long long>(length), SCRIPT_TEXT_MAX_LENGTH));
  return false;
}

const INSTRUCTION_ENTRY* StringInstructions(int32_t group, int32_t& count) {
  switch (group) {
    case 17: count = 62; return StringOps::MAIN;
    case 18: count = 19; return StringOps::OWN;
    case 19: count = 16; return StringOps::OWN + 3;
    default: count = 0; return nullptr;
  }
}

}  // namespace VYN::VM
