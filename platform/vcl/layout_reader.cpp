// The layout reader: a small tokenizer and a recursive reader that sets published
// properties, creates the nested objects and binds events to the root's methods.
#include "vcl/layout_reader.h"

#include <cstdint>
#include <string>
#include <vector>

#include "scanpane/vcl/component.h"
#include "scanpane/vcl/control.h"
#include "scanpane/vcl/exception.h"

namespace vcl {

namespace {

// Deeper nesting than any form has; it keeps hostile text from exhausting the stack.
constexpr int kMaxDepth = 64;

enum class TokenKind { End, Identifier, Integer, String, Symbol };

// Default values describe the end of the text, which is what Advance leaves when nothing follows.
struct Token {
    TokenKind kind = TokenKind::End;
    std::string text;  // identifier, symbol, a string's value, an integer's digits
    Integer value = 0;
    int line = 1;
};

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Words a token for error messages. A string is named only as such, without its contents.
std::string Describe(const Token& t)
{
    switch (t.kind) {
    case TokenKind::End:
        return "the end of the text";
    case TokenKind::Identifier:
    case TokenKind::Integer:
        return t.text;
    case TokenKind::String:
        return "a string";
    case TokenKind::Symbol:
        return "'" + t.text + "'";
    }
    return "?";
}

std::string KindName(const PropertyInfo& p)
{
    switch (p.Kind) {
    case TypeKind::Integer:
        return "an integer";
    case TypeKind::Boolean:
        return "True or False";
    case TypeKind::String:
        return "a string";
    case TypeKind::Enumeration:
        return "an identifier of " + p.Type;
    case TypeKind::Set:
        return "a set of " + p.Type;
    case TypeKind::Method:
        return "a method name";
    case TypeKind::Class:
        return "sub-properties";
    }
    return p.Type;
}

}  // namespace

// Recursive descent with one token of lookahead. Each reading method starts with token_ on its
// first unread token and leaves it just past what it has consumed, so methods can be chained
// without agreeing on anything else. One reader serves one layout, and the text and source name
// are views that must outlive it.
class LayoutReader {
public:
    LayoutReader(std::string_view text, TComponent& root, std::string_view source)
        : text_(text), root_(root), source_(source)
    {}

    void Read()
    {
        // Ends the loading state however Read is left. It refers to the list itself, so children
        // added after this point are covered when a failure cuts the reading short.
        struct LoadingGuard {
            std::vector<TComponent*>& loaded;
            ~LoadingGuard()
            {
                for (TComponent* c : loaded) {
                    c->state_.Exclude(csLoading);
                    c->state_.Exclude(csReading);
                }
            }
        } guard{loaded_};

        Advance();
        ExpectKeyword("object");
        auto [name, class_name] = ReadHeader();
        object_ = name;
        // Checked before the root is named or marked, so a layout for another class leaves it
        // untouched.
        if (!root_.ClassInfo().InheritsFrom(class_name))
            Fail(header_line_, "Layout is for class " + class_name + ", not " + root_.ClassInfo().Name);
        SetRootName(name);
        MarkLoading(root_);
        ReadBody(root_, name, 0);
        // A layout holds exactly one outermost object; text after its 'end' is an error.
        if (token_.kind != TokenKind::End)
            Fail(token_.line, "Unexpected " + Describe(token_) + " after the end of " + name);

        // All flags are cleared before the first Loaded call, so each Loaded meets a tree in which
        // no component still counts as loading.
        for (TComponent* c : loaded_) {
            c->state_.Exclude(csLoading);
            c->state_.Exclude(csReading);
        }
        // With the list moved out and emptied, the guard has nothing left to do and touches no
        // component after Loaded has run, even if a Loaded call throws.
        std::vector<TComponent*> loaded = std::move(loaded_);
        loaded_.clear();
        for (TComponent* c : loaded) c->Loaded();
    }

private:
    // --- errors ---------------------------------------------------------------------

    [[noreturn]] void Fail(int line, const std::string& message) const
    {
        std::string where = std::string(source_) + ", line " + std::to_string(line);
        if (!object_.empty()) where += ", " + object_;
        throw EReadError(where + ": " + message);
    }

    // --- tokens ---------------------------------------------------------------------

    char Peek(std::size_t ahead = 0) const { return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0'; }
    // The end needs its own test because Peek returns a zero character there, and the text could
    // contain one too.
    bool AtEnd(std::size_t ahead = 0) const { return pos_ + ahead >= text_.size(); }

    void Advance()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\r' || Peek() == '\n')) {
            // Only the line feed counts, so a CR LF pair is one line.
            if (Peek() == '\n') ++line_;
            ++pos_;
        }
        token_ = Token{};
        // Taken after the white space, so messages name the line on which the token starts.
        token_.line = line_;
        if (AtEnd()) return;
        char c = Peek();
        if (IsLetter(c)) {
            std::size_t start = pos_;
            while (!AtEnd() && (IsLetter(Peek()) || IsDigit(Peek()))) ++pos_;
            token_.kind = TokenKind::Identifier;
            token_.text = std::string(text_.substr(start, pos_ - start));
        } else if (IsDigit(c) || ((c == '-' || c == '+') && IsDigit(Peek(1)))) {
            // A sign belongs to a number only with a digit right behind it; a lone '-' is reported
            // as an unexpected character.
            ReadInteger();
        } else if (c == '\'') {
            ReadString();
        } else if (c == '=' || c == ':' || c == '.' || c == '[' || c == ']' || c == ',') {
            token_.kind = TokenKind::Symbol;
            token_.text = std::string(1, c);
            ++pos_;
        } else {
            // Unsigned, so that a byte such as 200 is shown as #200 and not as a negative number.
            auto byte = static_cast<unsigned char>(c);
            // Built by appending: GCC 12 warns falsely (-Wrestrict) on "'" + std::string.
            std::string shown;
            if (byte >= 0x20 && byte < 0x7F) {
                shown = {'\'', c, '\''};
            } else {
                shown = "#";
                shown += std::to_string(byte);
            }
            Fail(line_, "Unexpected character " + shown);
        }
    }

    void ReadInteger()
    {
        std::size_t start = pos_;
        bool negative = Peek() == '-';
        if (Peek() == '-' || Peek() == '+') ++pos_;
        std::int64_t magnitude = 0;
        bool too_big = false;
        while (!AtEnd() && IsDigit(Peek())) {
            // Digits stop being added once the value has passed 2 to the 32nd, so the 64-bit sum
            // cannot overflow however long the number is. For 99999999999 the first ten digits
            // pass that mark and the eleventh sets too_big.
            if (magnitude <= (std::int64_t{1} << 32)) magnitude = magnitude * 10 + (Peek() - '0');
            else too_big = true;
            ++pos_;
        }
        token_.kind = TokenKind::Integer;
        token_.text = std::string(text_.substr(start, pos_ - start));
        // A number must not run into a name: 12ab is refused as "Invalid number 12a" and not read
        // as two tokens.
        if (!AtEnd() && IsLetter(Peek())) Fail(line_, "Invalid number " + token_.text + Peek());
        std::int64_t value = negative ? -magnitude : magnitude;
        // Compared in 64 bits, because the range is not symmetric: -2147483648 is accepted,
        // 2147483648 is not.
        if (too_big || value < INT32_MIN || value > INT32_MAX)
            Fail(line_, "Integer " + token_.text + " is out of range");
        token_.value = static_cast<Integer>(value);
    }

    void ReadString()
    {
        ++pos_;
        std::string value;
        for (;;) {
            // Strings cannot span lines, so line_ needs no counting in this loop.
            if (AtEnd() || Peek() == '\n' || Peek() == '\r') Fail(line_, "Unterminated string");
            if (Peek() == '\'') {
                // A quote followed by another one is text, any other closes the string: 'it''s'
                // yields it's. At the end of the text Peek(1) is zero, which closes it as well.
                if (Peek(1) != '\'') break;
                ++pos_;  // '' stands for one quote
            }
            value += Peek();
            ++pos_;
        }
        ++pos_;
        token_.kind = TokenKind::String;
        token_.text = std::move(value);
    }

    bool IsKeyword(const char* word) const
    {
        // Keywords are ordinary identifier tokens; only the place where one is asked for makes it
        // a keyword.
        return token_.kind == TokenKind::Identifier && SameText(token_.text, word);
    }
    // Advance gives a symbol token exactly one character, so text[0] exists.
    bool IsSymbol(char symbol) const { return token_.kind == TokenKind::Symbol && token_.text[0] == symbol; }

    void ExpectKeyword(const char* word)
    {
        if (!IsKeyword(word)) Fail(token_.line, std::string("Expected '") + word + "' but found " + Describe(token_));
        Advance();
    }
    void ExpectSymbol(char symbol)
    {
        if (!IsSymbol(symbol))
            Fail(token_.line, std::string("Expected '") + symbol + "' but found " + Describe(token_));
        Advance();
    }
    std::string ExpectIdentifier(const char* what)
    {
        // The two words that structure a layout cannot serve as names. A header with its name
        // missing is therefore reported here and does not swallow the following 'end'.
        if (token_.kind != TokenKind::Identifier || IsKeyword("end") || IsKeyword("object"))
            Fail(token_.line, std::string("Expected ") + what + " but found " + Describe(token_));
        // Copied first, since Advance overwrites token_.
        std::string text = token_.text;
        Advance();
        return text;
    }

    // --- objects --------------------------------------------------------------------

    // After 'object': Name ': ' ClassName.
    std::pair<std::string, std::string> ReadHeader()
    {
        // Kept for errors found after the header has been consumed, when token_ is already further
        // on.
        header_line_ = token_.line;
        std::string name = ExpectIdentifier("an object name");
        ExpectSymbol(':');
        std::string class_name = ExpectIdentifier("a class name");
        return {name, class_name};
    }

    void SetRootName(const std::string& name)
    {
        // A second form of the same class gets a name of its own, as Form1_1.
        std::string unique = name;
        if (TComponent* owner = root_.Owner()) {
            // The root's own present name does not count as taken. If other components are called
            // Form1 and Form1_1, the loop ends at Form1_2; a root without an owner keeps the name
            // as written.
            for (int n = 1; owner->FindComponent(unique) != nullptr && owner->FindComponent(unique) != &root_; ++n)
                unique = name + "_" + std::to_string(n);
        }
        SetName(root_, unique, header_line_);
    }

    void SetName(TComponent& component, const std::string& name, int line)
    {
        try {
            component.SetName(name);
        } catch (const EReadError&) {
            // Already carries its position, so it passes unchanged; other exceptions get the line
            // added below.
            throw;
        } catch (const Exception& e) {
            Fail(line, e.Message());
        }
    }

    void MarkLoading(TComponent& component)
    {
        // While this is set, TForm::SetBounds holds back the window's bounds. Each component
        // marked must also enter loaded_, the list from which the flags are cleared and Loaded is
        // called.
        component.state_.Include(csLoading);
        component.state_.Include(csReading);
        loaded_.push_back(&component);
    }

    // Reads up to and including the object's own 'end'. Properties and nested objects may come in
    // any order, and each nested object recurses through ReadChild one level deeper.
    void ReadBody(TComponent& object, const std::string& name, int depth)
    {
        for (;;) {
            // Set again on each turn, because reading a child leaves the child's name here.
            object_ = name;
            if (token_.kind == TokenKind::End) Fail(token_.line, "Object " + name + " has no 'end'");
            if (IsKeyword("end")) {
                Advance();
                return;
            }
            if (IsKeyword("object")) {
                Advance();
                ReadChild(object, depth + 1);
                continue;
            }
            if (token_.kind != TokenKind::Identifier)
                Fail(token_.line, "Expected a property name, 'object' or 'end' but found " + Describe(token_));
            ReadProperty(object);
        }
    }

    // Lets a layout use the class of a published field even if that class was not registered. Each
    // table lists only its own fields, hence the walk through the parents.
    const TClassInfo* ClassFromRootFields(const std::string& class_name) const
    {
        for (const TClassInfo* c = &root_.ClassInfo(); c != nullptr; c = c->Parent)
            for (const FieldInfo& f : c->Fields)
                if (f.Class != nullptr && SameText(f.Class->Name, class_name)) return f.Class;
        return nullptr;
    }

    void ReadChild(TComponent& enclosing, int depth)
    {
        auto [name, class_name] = ReadHeader();
        // Copied because the headers of nested objects overwrite header_line_.
        int line = header_line_;
        object_ = name;
        // The root is at depth 0, so 64 levels below it are accepted and the next is refused
        // before its object is created.
        if (depth > kMaxDepth) Fail(line, "Objects are nested too deeply");
        const TClassInfo* info = ClassFromRootFields(class_name);
        // The root's fields come first; the registry filled by RegisterClass is asked only when
        // they do not name the class.
        if (info == nullptr) info = FindClass(class_name);
        if (info == nullptr) Fail(line, "Class " + class_name + " not found");
        if (!info->Create) Fail(line, "Class " + class_name + " cannot be created from a layout");

        // What the constructor raises is the caller's to see as it is.
        TComponent* child = info->Create(&root_);
        // The root owns the child however deep it is nested, so names must be unique across the
        // whole layout, and after a failure the child is destroyed along with the root.
        MarkLoading(*child);
        SetName(*child, name, line);
        // Ownership and parenthood are separate: only a control inside a window control gets a
        // parent, and other components just belong to the root. The parent is set before the body
        // is read, so that setting Align there already places the control.
        auto* control = dynamic_cast<TControl*>(child);
        if (auto* parent = dynamic_cast<TWinControl*>(&enclosing); parent != nullptr && control != nullptr)
            control->SetParent(parent);
        // A matching field is optional; a component without one can still be found by name through
        // its owner.
        if (const FieldInfo* field = root_.ClassInfo().FindField(name)) {
            // The setter made by ClassBuilder::Field uses dynamic_cast and would store null for a
            // component of another class, so the mismatch is reported here.
            if (field->Class != nullptr && !info->InheritsFrom(*field->Class))
                Fail(line, "Field " + name + " of " + root_.ClassInfo().Name + " is a " + field->Class->Name +
                               ", not a " + info->Name);
            field->Set(root_, child);
        }
        ReadBody(*child, name, depth);
    }

    // --- properties -----------------------------------------------------------------

    void ReadProperty(TComponent& object)
    {
        int line = token_.line;
        std::string path = token_.text;
        Advance();
        TPersistent* target = &object;
        const PropertyInfo* property = target->ClassInfo().FindProperty(path);
        if (property == nullptr) Fail(line, "Property " + path + " does not exist");
        // Follows dotted names one object at a time. For Font.Height, the form's property Font
        // yields the TFont object, and Height is then looked up in that object's class.
        while (IsSymbol('.')) {
            Advance();
            if (token_.kind != TokenKind::Identifier)
                Fail(token_.line, "Expected a property name after '" + path + ".' but found " + Describe(token_));
            std::string part = token_.text;
            Advance();
            if (property->Kind != TypeKind::Class || !property->Object)
                Fail(line, "Property " + path + " has no property " + part);
            target = property->Object(*target);
            path += "." + part;
            // An object property may yield null; its parts are then reported as missing.
            property = target != nullptr ? target->ClassInfo().FindProperty(part) : nullptr;
            if (property == nullptr) Fail(line, "Property " + path + " does not exist");
        }
        if (property->Kind == TypeKind::Class)
            Fail(line, "Property " + path + " is an object: set its properties, as " + path + ".Name");
        if (property->ReadOnly()) Fail(line, "Property " + path + " is read-only");
        ExpectSymbol('=');
        // Noted before the value is consumed, as it may stand on a later line than the name.
        int value_line = token_.line;
        // The value has been checked against the property's kind before Set runs; setters such as
        // those of TFont take one alternative out of the variant and rely on that.
        PropertyValue value = ReadValue(*property, path);
        try {
            property->Set(*target, value);
        } catch (const EReadError&) {
            throw;
        } catch (const Exception& e) {
            Fail(value_line, "Cannot set " + path + ": " + e.Message());
        }
    }

    [[noreturn]] void WrongValue(const PropertyInfo& p, const std::string& path, const Token& found) const
    {
        Fail(found.line, "Invalid value for " + path + ": expected " + KindName(p) + ", found " + Describe(found));
    }

    PropertyValue ReadValue(const PropertyInfo& p, const std::string& path)
    {
        // A copy, because Advance replaces token_ while the checks below still need the value and
        // its line.
        Token t = token_;
        if (IsSymbol('[')) {
            Advance();
            // The list is read to its end before the kind is judged, so a malformed list is
            // reported as such even for a property that takes none.
            SetValue members = ReadSetMembers(p, path);
            if (p.Kind != TypeKind::Set) WrongValue(p, path, t);
            return members;
        }
        if (t.kind != TokenKind::Integer && t.kind != TokenKind::String && t.kind != TokenKind::Identifier)
            Fail(t.line, "Expected a value for " + path + " but found " + Describe(t));
        Advance();
        switch (p.Kind) {
        case TypeKind::Integer:
            if (t.kind == TokenKind::Integer) return t.value;
            break;
        case TypeKind::String:
            if (t.kind == TokenKind::String) return t.text;
            break;
        case TypeKind::Boolean:
            if (t.kind == TokenKind::Identifier && SameText(t.text, "True")) return true;
            if (t.kind == TokenKind::Identifier && SameText(t.text, "False")) return false;
            break;
        case TypeKind::Enumeration:
            if (t.kind == TokenKind::Identifier) return Identifier{Canonical(p, path, t)};
            break;
        case TypeKind::Method:
            if (t.kind == TokenKind::Identifier) return BindMethod(p, path, t);
            break;
        case TypeKind::Set:
        // A set comes only in brackets, handled above, and ReadProperty has already refused a
        // property that is an object; a single word fits neither.
        case TypeKind::Class:
            break;
        }
        WrongValue(p, path, t);
    }

    SetValue ReadSetMembers(const PropertyInfo& p, const std::string& path)
    {
        SetValue members;
        // The opening bracket has been consumed already, so a ']' here means the empty set.
        if (IsSymbol(']')) {
            Advance();
            return members;
        }
        for (;;) {
            if (token_.kind != TokenKind::Identifier)
                Fail(token_.line, "Expected a set member but found " + Describe(token_));
            // For a property that is no set there are no members to check against; the words are
            // taken as they are and ReadValue then refuses the whole list.
            std::string member = p.Kind == TypeKind::Set ? Canonical(p, path, token_) : token_.text;
            bool seen = false;
            // A repeated member is dropped, so [fsBold, fsBold] gives one entry.
            for (const std::string& m : members) seen = seen || SameText(m, member);
            if (!seen) members.push_back(member);
            Advance();
            if (IsSymbol(']')) {
                Advance();
                return members;
            }
            // A comma must be followed by another member: [fsBold,] fails on the bracket at the
            // next turn.
            ExpectSymbol(',');
        }
    }

    // The identifier as the property's type spells it; any identifier when the type
    // names none.
    std::string Canonical(const PropertyInfo& p, const std::string& path, const Token& t) const
    {
        if (p.Identifiers.empty()) return t.text;
        // Returns the declared spelling and not the one in the text, so later comparisons can be
        // exact.
        for (const std::string& id : p.Identifiers)
            if (SameText(id, t.text)) return id;
        Fail(t.line, "Invalid value for " + path + ": " + t.text + " is not " +
                         (p.Kind == TypeKind::Set ? "a member of " : "a value of ") + p.Type);
    }

    TMethod BindMethod(const PropertyInfo& p, const std::string& path, const Token& t) const
    {
        // Handlers are looked up in the root, also for events of nested components, and are bound
        // to the root object.
        const MethodInfo* method = root_.ClassInfo().FindMethod(t.text);
        if (method == nullptr) Fail(t.line, "Method " + t.text + " not found in " + root_.ClassInfo().Name);
        // The event types must have the same name; a method made for TIdleEvent is not accepted by
        // a TNotifyEvent property.
        if (method->Type != p.Type)
            Fail(t.line,
                 "Method " + t.text + " is a " + method->Type + " and cannot handle " + path + " (" + p.Type + ")");
        return method->Bind(root_);
    }

    std::string_view text_;
    TComponent& root_;
    std::string_view source_;
    std::size_t pos_ = 0;
    int line_ = 1;
    int header_line_ = 1;
    Token token_;
    std::string object_;               // the object being read, for messages
    std::vector<TComponent*> loaded_;  // root first, then children as created
};

void ReadLayout(std::string_view text, TComponent& root, std::string_view source_name)
{
    LayoutReader(text, root, source_name).Read();
}

}  // namespace vcl
