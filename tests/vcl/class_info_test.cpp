/*
 * Checks the run-time tables that describe the VCL classes and the registry that finds them by
 * name. A class builds its table once in StaticClassInfo and links it to its parent's; the virtual
 * ClassInfo hands out the table of the object's own type. Property lookup, reading, writing and
 * creation then go through the table without naming the C++ member. The registry is shared by the
 * whole process, so the tests that add to it do so through a scoped object.
 */
#include "scanpane/vcl/class_info.h"

#include <gtest/gtest.h>

#include "scanpane/vcl/form.h"
#include "scanpane/vcl/paint_box.h"

using namespace kernel;
using namespace vcl;

namespace {

std::vector<std::string> Names(const std::vector<const vcl::PropertyInfo*>& properties)
{
    std::vector<std::string> names;
    for (const vcl::PropertyInfo* p : properties) names.push_back(p->Name);
    return names;
}

TEST(ClassInfo, LookupsWalkUpToTheParents)
{
    const vcl::TClassInfo& box = TPaintBox::StaticClassInfo();
    EXPECT_EQ(box.Name, "TPaintBox");
    ASSERT_NE(box.FindProperty("Name"), nullptr);
    // The lower-case name shows that property lookup ignores case.
    EXPECT_EQ(box.FindProperty("align")->Type, "TAlign");
    EXPECT_EQ(box.FindProperty("Caption"), nullptr);
    EXPECT_TRUE(box.InheritsFrom(TControl::StaticClassInfo()));
    EXPECT_TRUE(box.InheritsFrom("TGraphicControl"));
    EXPECT_FALSE(box.InheritsFrom(TWinControl::StaticClassInfo()));
    EXPECT_FALSE(TControl::StaticClassInfo().InheritsFrom(box));
    // The order counts here as well as the content: Name first, then the position, then Align.
    EXPECT_EQ(Names(box.AllProperties()),
              (std::vector<std::string>{"Name", "Left", "Top", "Width", "Height", "Align"}));
}

TEST(ClassInfo, FormPublishesCaptionFontMetricsAndOnCreate)
{
    TForm form(nullptr);
    const vcl::TClassInfo& info = form.ClassInfo();
    EXPECT_EQ(Names(info.AllProperties()),
              (std::vector<std::string>{"Name", "Left", "Top", "Width", "Height", "Align", "Caption", "Font",
                                        "PixelsPerInch", "TextHeight", "OnCreate"}));
    const vcl::PropertyInfo* font = info.FindProperty("Font");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->Kind, vcl::TypeKind::Class);
    // Object must yield the form's own font, not a copy, or values written through it would be
    // lost.
    TPersistent* sub = font->Object(form);
    EXPECT_EQ(sub, &form.Font());
    EXPECT_EQ(Names(sub->ClassInfo().AllProperties()),
              (std::vector<std::string>{"Charset", "Color", "Height", "Name", "Style"}));
    EXPECT_EQ(info.FindProperty("OnCreate")->Type, "TNotifyEvent");
    info.FindProperty("Align")->Set(form, vcl::Identifier{"alClient"});
    EXPECT_EQ(form.Align(), alClient);
    EXPECT_EQ(std::get<vcl::Identifier>(info.FindProperty("Align")->Get(form)).Name, "alClient");
}

class TRegistered : public TPaintBox {
public:
    using TPaintBox::TPaintBox;
    static const vcl::TClassInfo& StaticClassInfo()
    {
        // Built on the first call; asking for the parent's table in the initializer makes sure
        // that one exists first.
        static const vcl::TClassInfo info =
            vcl::ClassBuilder<TRegistered>("TRegistered", &TPaintBox::StaticClassInfo()).Creatable().Build();
        return info;
    }
    const vcl::TClassInfo& ClassInfo() const override { return StaticClassInfo(); }
};

// The registry lives as long as the process: each test leaves it as it found it.
struct ScopedRegistration {
    explicit ScopedRegistration(const vcl::TClassInfo& info) : info(info) { vcl::RegisterClass(info); }
    ~ScopedRegistration() { vcl::UnRegisterClass(info); }
    const vcl::TClassInfo& info;
};

TEST(ClassInfo, RegisteredClassesAreFoundByNameAndCanBeCreated)
{
    ASSERT_EQ(vcl::FindClass("TRegistered"), nullptr);
    ScopedRegistration registration(TRegistered::StaticClassInfo());
    EXPECT_EQ(vcl::FindClass("tregistered"), &TRegistered::StaticClassInfo());
    EXPECT_EQ(vcl::FindClass("TPaintBox"), &TPaintBox::StaticClassInfo());
    EXPECT_EQ(vcl::FindClass("TNothing"), nullptr);

    TComponent owner(nullptr);
    // The new object belongs to owner, which is declared after the registration and so destroys it
    // before the class is unregistered.
    TComponent* made = vcl::FindClass("TRegistered")->Create(&owner);
    EXPECT_NE(dynamic_cast<TRegistered*>(made), nullptr);
    EXPECT_EQ(made->Owner(), &owner);
    // Holds if TForm is not registered, or is registered with no creator; the null check must come
    // first.
    EXPECT_FALSE(vcl::FindClass("TForm") != nullptr && vcl::FindClass("TForm")->Create);
}

TEST(ClassInfo, UnregisteringForgetsOnlyThatClass)
{
    {
        ScopedRegistration registration(TRegistered::StaticClassInfo());
        ASSERT_NE(vcl::FindClass("TRegistered"), nullptr);
        // Another table of the same name is not this registration's to remove.
        vcl::TClassInfo impostor = TRegistered::StaticClassInfo();
        // The copy matches in content but has another address, and the original must still be
        // found.
        vcl::UnRegisterClass(impostor);
        EXPECT_EQ(vcl::FindClass("TRegistered"), &TRegistered::StaticClassInfo());
    }
    EXPECT_EQ(vcl::FindClass("TRegistered"), nullptr);
    EXPECT_EQ(vcl::FindClass("TPaintBox"), &TPaintBox::StaticClassInfo());
}

}  // namespace
