/*
 * Feeds layout text to ReadLayout and checks both what arrives in the form and what is refused.
 * The reader works from the class tables declared here: they tell it which properties, fields and
 * event methods a name stands for and how to create a child. A child's class is found through the
 * registry or through a published field of the form with the same name. One test reads good text
 * in full, another expects exact messages for bad text, and the last damages the good text in many
 * ways. Loaded overrides write to a shared log that shows when loading ends.
 */
#include "vcl/layout_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scanpane/vcl/exception.h"
#include "scanpane/vcl/form.h"
#include "scanpane/vcl/paint_box.h"

using namespace kernel;
using namespace vcl;

namespace {

using Log = std::vector<std::string>;
// Shared by the form and gadget classes, whose Loaded takes no argument that could carry a log;
// the fixture empties it before each test.
Log loaded_log;

enum class TGadgetMode : std::uint8_t { gmOff, gmOn, gmAuto };

// A control with one property of every kind; not registered, so a layout can only
// reach it through the form's published field.
class TGadget : public TPaintBox {
public:
    using TPaintBox::TPaintBox;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        // The lambda is called on the spot, so Options can be filled in step by step while the
        // static is still built just once.
        static const vcl::TClassInfo info = [] {
            vcl::PropertyInfo options;
            options.Name = "Options";
            options.Type = "TGadgetOptions";
            options.Kind = vcl::TypeKind::Set;
            options.Identifiers = {"goFast", "goQuiet", "goWide"};
            options.Get = [](const TPersistent& o) -> vcl::PropertyValue {
                return static_cast<const TGadget&>(o).options;
            };
            options.Set = [](TPersistent& o, const vcl::PropertyValue& v) {
                static_cast<TGadget&>(o).options = std::get<vcl::SetValue>(v);
            };
            return vcl::ClassBuilder<TGadget>("TGadget", &TPaintBox::StaticClassInfo())
                .Creatable()
                .ReadWrite("Flag", &TGadget::Flag, &TGadget::SetFlag)
                .ReadWrite("Label", &TGadget::Label, &TGadget::SetLabel)
                .ReadWrite("Count", &TGadget::Count, &TGadget::SetCount)
                .Enumeration("Mode", "TGadgetMode", &TGadget::Mode, &TGadget::SetMode, {"gmOff", "gmOn", "gmAuto"})
                .Property(options)
                .EventProperty("OnPing", "TNotifyEvent", &TGadget::OnPing)
                .EventProperty("OnTick", "TIdleEvent", &TGadget::OnTick)
                .ReadOnly("Reading", &TGadget::Reading)
                .Build();
        }();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    bool Flag() const { return flag_; }
    void SetFlag(bool v) { flag_ = v; }
    const std::string& Label() const { return label_; }
    void SetLabel(const std::string& v) { label_ = v; }
    Integer Count() const { return count_; }
    void SetCount(Integer v)
    {
        count_ = v;
        loading_while_set = ComponentState().Contains(csLoading);
    }
    TGadgetMode Mode() const { return mode_; }
    void SetMode(TGadgetMode v) { mode_ = v; }
    Integer Reading() const { return 42; }

    // Writes the count too, so that the log proves the properties were set before the call; the
    // suffix appears if csLoading is still present.
    void Loaded() override
    {
        loaded_log.push_back(Name() + " loaded, count " + std::to_string(count_) +
                             (ComponentState().Contains(csLoading) ? ", still loading" : ""));
    }

    vcl::SetValue options;
    TNotifyEvent OnPing;
    TIdleEvent OnTick;
    bool loading_while_set = false;

private:
    bool flag_ = false;
    // Not empty, so that reading Label = '' makes a visible difference.
    std::string label_ = "unset";
    Integer count_ = 0;
    TGadgetMode mode_ = TGadgetMode::gmOff;
};

// A registered container.
class TTestPanel : public TWinControl {
public:
    using TWinControl::TWinControl;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TTestPanel>("TTestPanel", &TWinControl::StaticClassInfo()).Creatable().Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// Fails after its TPaintBox base is built, when it is already in the owner's list and must be
// taken out again.
class TFailing : public TPaintBox {
public:
    explicit TFailing(TComponent* owner) : TPaintBox(owner)
    {
        throw EExternalException("Cannot initialize IDirectDraw");
    }
    static const vcl::TClassInfo& StaticClassInfo()
    {
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TFailing>("TFailing", &TPaintBox::StaticClassInfo()).Creatable().Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

class TLayoutForm : public TForm {
public:
    using TForm::TForm;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        // FormCreate and Idle are published with different event types, which lets a test bind one
        // to the wrong event. Failing1 gives the reader its way to the unregistered TFailing.
        static const vcl::TClassInfo info = vcl::ClassBuilder<TLayoutForm>("TLayoutForm", &TForm::StaticClassInfo())
                                                .Field("Panel1", &TLayoutForm::Panel1)
                                                .Field("Inner1", &TLayoutForm::Inner1)
                                                .Field("Gadget1", &TLayoutForm::Gadget1)
                                                .Field("Failing1", &TLayoutForm::Failing1)
                                                .NotifyMethod<&TLayoutForm::FormCreate>("FormCreate")
                                                .IdleMethod<&TLayoutForm::Idle>("Idle")
                                                .Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }

    void FormCreate(TObject*) {}
    void Idle(TObject*, bool&) {}
    void Loaded() override { loaded_log.push_back(Name() + " loaded"); }

    TTestPanel* Panel1 = nullptr;
    TPaintBox* Inner1 = nullptr;
    TGadget* Gadget1 = nullptr;
    TFailing* Failing1 = nullptr;
};

// Packs the edge cases into one valid text: a doubled quote in a string, a negative position,
// names in the wrong case, an empty string, the lowest 32-bit integer and a set with a repeated
// member. Inner1 lies inside Panel1 but is a field of the form.
const char* const kGoodLayout = R"(object LayoutForm1: TLayoutForm
  Left = -20
  Top = 119
  Width = 374
  Height = 297
  Caption = 'It''s a form'
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = [fsBold, FSITALIC]
  OnCreate = FormCreate
  PixelsPerInch = 120
  TextHeight = 16
  object Panel1: TTestPanel
    Left = 10
    Top = 12
    Width = 100
    Height = 50
    object Inner1: TPaintBox
      Align = alClient
    end
  end
  object Gadget1: TGadget
    Flag = True
    Label = ''
    Count = -2147483648
    Mode = gmauto
    Options = [goQuiet, goWide, goQuiet]
    OnPing = FormCreate
    OnTick = Idle
  end
end
)";

class LayoutReader : public ::testing::Test {
protected:
    // TTestPanel is registered again before each test of this fixture, so a repeated registration
    // of the same table has to be accepted.
    void SetUp() override
    {
        vcl::RegisterClass(TTestPanel::StaticClassInfo());
        loaded_log.clear();
    }
};

TEST_F(LayoutReader, ReadsEveryKindOfValueIntoTheFormAndItsChildren)
{
    TLayoutForm form(nullptr);
    vcl::ReadLayout(kGoodLayout, form, "TEST");

    EXPECT_EQ(form.Name(), "LayoutForm1");
    EXPECT_EQ(form.Left(), -20);
    EXPECT_EQ(form.Top(), 119);
    EXPECT_EQ(form.Width(), 374);
    EXPECT_EQ(form.Caption(), "It's a form");
    EXPECT_EQ(form.Font().Charset, "DEFAULT_CHARSET");
    EXPECT_EQ(form.Font().Color, "clWindowText");
    EXPECT_EQ(form.Font().Height, -11);
    EXPECT_EQ(form.Font().Name, "MS Sans Serif");
    EXPECT_EQ(form.Font().Style, (vcl::SetValue{"fsBold", "fsItalic"}));
    EXPECT_EQ(form.PixelsPerInch(), 120);
    EXPECT_EQ(form.TextHeight(), 16);
    EXPECT_EQ(form.OnCreate, TNotifyEvent::Of<&TLayoutForm::FormCreate>(&form));

    ASSERT_NE(form.Panel1, nullptr);
    ASSERT_NE(form.Inner1, nullptr);
    ASSERT_NE(form.Gadget1, nullptr);
    EXPECT_EQ(form.Panel1->Parent(), &form);
    EXPECT_EQ(form.Inner1->Parent(), form.Panel1);
    // Nesting decides the parent, but the form owns the inner control too, which is why the form
    // can find it by name.
    EXPECT_EQ(form.Inner1->Owner(), &form);
    EXPECT_EQ(form.Gadget1->Parent(), &form);
    EXPECT_EQ(form.FindComponent("Inner1"), form.Inner1);
    EXPECT_EQ(form.Panel1->Left(), 10);
    EXPECT_EQ(form.Panel1->Top(), 12);
    // Inner1 states no size: alClient gives it Panel1's 100 by 50.
    EXPECT_EQ(form.Inner1->Width(), 100);
    EXPECT_EQ(form.Inner1->Height(), 50);
    EXPECT_EQ(form.Inner1->Align(), alClient);

    TGadget& g = *form.Gadget1;
    EXPECT_TRUE(g.Flag());
    EXPECT_EQ(g.Label(), "");
    // The sign has to be taken into account in the range check, since 2147483648 alone does not
    // fit.
    EXPECT_EQ(g.Count(), INT32_MIN);
    EXPECT_EQ(g.Mode(), TGadgetMode::gmAuto);
    EXPECT_EQ(g.options, (vcl::SetValue{"goQuiet", "goWide"}));
    EXPECT_EQ(g.OnPing, TNotifyEvent::Of<&TLayoutForm::FormCreate>(&form));
    EXPECT_EQ(g.OnTick, TIdleEvent::Of<&TLayoutForm::Idle>(&form));
    // Event equality includes the target object: the same method on a null form is different. The
    // cast gives the null pointer the type that Of needs.
    EXPECT_NE(g.OnTick, TIdleEvent::Of<&TLayoutForm::Idle>(static_cast<TLayoutForm*>(nullptr)));

    EXPECT_TRUE(g.loading_while_set);
    EXPECT_FALSE(g.ComponentState().Contains(csLoading));
    EXPECT_FALSE(form.ComponentState().Contains(csReading));
    // The form comes before its child, and the count shows that the gadget's value was already
    // set. TTestPanel does not override Loaded, so Panel1 leaves no entry.
    EXPECT_EQ(loaded_log, (Log{"LayoutForm1 loaded", "Gadget1 loaded, count -2147483648"}));
}

struct BadLayout {
    const char* text;
    const char* message;
};

std::string Form(const std::string& body) { return "object F: TLayoutForm\n" + body + "end\n"; }

TEST_F(LayoutReader, RefusesBadTextNamingSourceLineAndObject)
{
    std::string too_deep = "object F: TLayoutForm\n";
    for (int i = 0; i < 70; ++i) too_deep += "object P" + std::to_string(i) + ": TTestPanel\n";
    const std::string gadget = "  object Gadget1: TGadget\n";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "TEST, line 1: Expected 'object' but found the end of the text"},
        {"object F TLayoutForm\nend\n", "TEST, line 1: Expected ':' but found TLayoutForm"},
        {"object F: TForm1\nend\n", "TEST, line 1, F: Layout is for class TForm1, not TLayoutForm"},
        {Form("  object X1: TNoSuch\n  end\n"), "TEST, line 2, X1: Class TNoSuch not found"},
        {Form("  Colour = 3\n"), "TEST, line 2, F: Property Colour does not exist"},
        {Form("  Font.Size = 3\n"), "TEST, line 2, F: Property Font.Size does not exist"},
        {Form("  Left.X = 3\n"), "TEST, line 2, F: Property Left has no property X"},
        {Form("  Font = 3\n"), "TEST, line 2, F: Property Font is an object: set its properties, as Font.Name"},
        {Form(gadget + "    Count = 1\n    Reading = 1\n  end\n"),
         "TEST, line 4, Gadget1: Property Reading is read-only"},
        {Form("  Left = 'x'\n"), "TEST, line 2, F: Invalid value for Left: expected an integer, found a string"},
        {Form("  Left = [x]\n"), "TEST, line 2, F: Invalid value for Left: expected an integer, found '['"},
        {Form("  Caption = 5\n"), "TEST, line 2, F: Invalid value for Caption: expected a string, found 5"},
        {Form(gadget + "    Flag = 1\n  end\n"),
         "TEST, line 3, Gadget1: Invalid value for Flag: expected True or False, found 1"},
        {Form("  Align = alMiddle\n"), "TEST, line 2, F: Invalid value for Align: alMiddle is not a value of TAlign"},
        {Form("  Font.Style = [fsHuge]\n"),
         "TEST, line 2, F: Invalid value for Font.Style: fsHuge is not a member of TFontStyles"},
        {Form("  Font.Style = [fsBold fsItalic]\n"), "TEST, line 2, F: Expected ',' but found fsItalic"},
        {Form("  OnCreate = NoSuchMethod\n"), "TEST, line 2, F: Method NoSuchMethod not found in TLayoutForm"},
        {Form("  OnCreate = Idle\n"),
         "TEST, line 2, F: Method Idle is a TIdleEvent and cannot handle OnCreate (TNotifyEvent)"},
        {Form("  OnCreate = 'FormCreate'\n"),
         "TEST, line 2, F: Invalid value for OnCreate: expected a method name, found a string"},
        {Form("  Left 3\n"), "TEST, line 2, F: Expected '=' but found 3"},
        {Form("  Left =\n"), "TEST, line 3, F: Invalid value for Left: expected an integer, found end"},
        {Form("  = 3\n"), "TEST, line 2, F: Expected a property name, 'object' or 'end' but found '='"},
        {Form("  Left = 3;\n"), "TEST, line 2, F: Unexpected character ';'"},
        {Form("  Left = 3\x01\n"), "TEST, line 2, F: Unexpected character #1"},
        {Form("  Left = 2147483648\n"), "TEST, line 2, F: Integer 2147483648 is out of range"},
        {Form("  Left = -99999999999999999999999\n"),
         "TEST, line 2, F: Integer -99999999999999999999999 is out of range"},
        {Form("  Left = 12px\n"), "TEST, line 2, F: Invalid number 12p"},
        {Form("  Caption = 'abc\n"), "TEST, line 2, F: Unterminated string"},
        {"object F: TLayoutForm\n  Left = 1\n", "TEST, line 3, F: Object F has no 'end'"},
        {Form("  object Panel1: TTestPanel\n"), "TEST, line 4, F: Object F has no 'end'"},
        {"object F: TLayoutForm\n  object Panel1: TTestPanel\n", "TEST, line 3, Panel1: Object Panel1 has no 'end'"},
        {Form("") + "end\n", "TEST, line 3, F: Unexpected end after the end of F"},
        {Form("  object Gadget1: TPaintBox\n  end\n"),
         "TEST, line 2, Gadget1: Field Gadget1 of TLayoutForm is a TGadget, not a TPaintBox"},
        {Form("  object Inner1: TPaintBox\n  end\n  object inner1: TPaintBox\n  end\n"),
         "TEST, line 4, inner1: A component named inner1 already exists"},
        {Form("  object end: TPaintBox\n  end\n"), "TEST, line 2, F: Expected an object name but found end"},
        {too_deep, "TEST, line 66, P64: Objects are nested too deeply"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        // A new form per case, since a failed read can leave earlier values and children behind.
        auto form = std::make_unique<TLayoutForm>(nullptr);
        try {
            vcl::ReadLayout(text, *form, "TEST");
            ADD_FAILURE() << "read without an error";
        } catch (const EReadError& e) {
            EXPECT_EQ(e.Message(), message);
        }
        // The loading mark must go on the failing path too.
        EXPECT_FALSE(form->ComponentState().Contains(csLoading));
    }
}

TEST_F(LayoutReader, ExceptionFromAChildsConstructorPassesThroughUnchanged)
{
    TLayoutForm form(nullptr);
    try {
        vcl::ReadLayout(Form("  object Panel1: TTestPanel\n  end\n  object Failing1: TFailing\n  end\n"), form, "TEST");
        ADD_FAILURE() << "read without an error";
    } catch (const EReadError& e) {
        ADD_FAILURE() << e.what();
    } catch (const EExternalException& e) {
        EXPECT_EQ(e.Message(), "Cannot initialize IDirectDraw");
    }
    // The one component left is Panel1, made before the failure; Failing1 came off the list while
    // its constructor unwound, and its field was not left set.
    EXPECT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Failing1, nullptr);
}

// Every prefix and many one-byte changes of a good layout: each either reads or raises
// EReadError; nothing else escapes and nothing is left behind.
TEST_F(LayoutReader, TruncatedOrDamagedTextNeverGetsFurtherThanAReadError)
{
    const std::string good = kGoodLayout;
    // True if the text was read, false on EReadError; another exception passes through to the
    // caller. The unique_ptr frees the form and its children either way.
    auto attempt = [](const std::string& text) {
        auto form = std::make_unique<TLayoutForm>(nullptr);
        try {
            vcl::ReadLayout(text, *form, "TEST");
            return true;
        } catch (const EReadError&) {
            return false;
        }
    };
    for (std::size_t length = 0; length < good.size(); ++length) {
        // Lengths stop at size - 1, which lacks just the final line break and must still read. One
        // less cuts the last end to en, so the outer object is not closed.
        bool complete = length >= good.size() - 1;  // all but the final line break
        EXPECT_EQ(attempt(good.substr(0, length)), complete) << "prefix of " << length;
    }
    // Mixes bytes that mean something to the reader with a control byte and one outside ASCII. The
    // literal is split because a hex escape swallows the hex digits that follow it: the 0a would
    // join the \x80.
    const std::string bytes =
        "'[]=.:,-+ \n\x01\x80"
        "0aZ_";
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated. The
    // unsigned product wraps modulo 2^32, which C++ defines.
    std::uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 3000; ++i) {
        std::string text = good;
        // One to three changes; they may hit the same place or put back the same byte. From C++17
        // the right side of an assignment is evaluated first, so the byte is drawn before the
        // position.
        for (int changes = 1 + static_cast<int>(next() % 3); changes > 0; --changes)
            text[next() % text.size()] = bytes[next() % bytes.size()];
        // The result is ignored, as a changed text may still be valid.
        EXPECT_NO_THROW(attempt(text)) << text;
    }
}

}  // namespace
