// Every template of the game built again from what its first build kept gives what reading its
// data gives: the same objects in the same order, poses, components and field values.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/assets.h"
#include "platform/core/registry.h"
#include "platform/core/template_loader.h"
#include "platform/core/world.h"
#include "support/test_world.h"

using namespace platform;

namespace {

// Lists the .json files as paths relative to the asset root with forward slashes, the form passed
// to the loader. Directory iteration has no fixed order, so sorting keeps the sequence of builds
// the same from run to run.
std::vector<std::string> GameTemplates() {
    std::vector<std::string> out;
    const auto root = Assets::Root();
    for (auto& e : std::filesystem::recursive_directory_iterator(root / "templates"))
        if (e.is_regular_file() && e.path().extension() == ".json")
            out.push_back(std::filesystem::relative(e.path(), root).generic_string());
    std::sort(out.begin(), out.end());
    return out;
}

// Turns a parent pointer into a position in its own build. Pointers from two builds never match,
// but positions do when the objects come in the same order. -1 means no parent, kept apart from a
// parent outside the list.
int IndexIn(const std::vector<std::unique_ptr<GameObject>>& objects, const Transform* t) {
    if (!t) return -1;
    for (size_t i = 0; i < objects.size(); ++i)
        if (&objects[i]->transform() == t) return static_cast<int>(i);
    return -2;  // outside the instance
}

// Differences between two builds of one template, as readable lines; counts the fields compared.
std::vector<std::string> Differences(const TemplateLoader::Built& a, const TemplateLoader::Built& b,
                                     int& fieldsCompared) {
    std::vector<std::string> out;
    // Objects are paired by index from here on, so differing counts end the comparison at once.
    if (a.objects.size() != b.objects.size()) {
        out.push_back("object counts " + std::to_string(a.objects.size()) + " vs " +
                      std::to_string(b.objects.size()));
        return out;
    }
    if (a.root != a.objects.front().get() || b.root != b.objects.front().get())
        out.push_back("the root is not the first object");
    for (size_t i = 0; i < a.objects.size(); ++i) {
        const GameObject& x = *a.objects[i];
        const GameObject& y = *b.objects[i];
        const std::string at = "object " + std::to_string(i) + " (" + x.name + "): ";
        if (x.name != y.name) out.push_back(at + "name " + y.name);
        if (x.tag != y.tag) out.push_back(at + "tag " + y.tag);
        if (x.layer != y.layer) out.push_back(at + "layer");
        if (x.activeSelf() != y.activeSelf() || x.activeInHierarchy() != y.activeInHierarchy())
            out.push_back(at + "active");
        if (x.templatePath() != y.templatePath()) out.push_back(at + "template " + y.templatePath());
        if (IndexIn(a.objects, x.transform().parent()) != IndexIn(b.objects, y.transform().parent()))
            out.push_back(at + "parent");
        const Transform& tx = x.transform();
        const Transform& ty = y.transform();
        // Poses are compared exactly, without a tolerance: a repeated build has to give the same
        // numbers, not close ones.
        if (!(tx.localPosition() == ty.localPosition()) || tx.localRotation() != ty.localRotation() ||
            !(tx.localScale() == ty.localScale()))
            out.push_back(at + "pose");
        // Skips the rest of this object, because the loop below uses one index for both component
        // lists.
        if (x.components().size() != y.components().size()) {
            out.push_back(at + "component counts");
            continue;
        }
        for (size_t k = 0; k < x.components().size(); ++k) {
            const Component& cx = *x.components()[k];
            const Component& cy = *y.components()[k];
            // A component without a type counts as a difference even if both lack one. Passing
            // this check is also what allows the field loop to use cx.type() and to hand both
            // components to the same comparison functions.
            if (cx.type() != cy.type() || !cx.type()) {
                out.push_back(at + "component " + std::to_string(k) + " type " + cy.typeName());
                continue;
            }
            if (cx.enabled() != cy.enabled()) out.push_back(at + cx.typeName() + " enabled");
            for (const FieldInfo& f : cx.type()->fields) {
                // Fields that have no comparison function are passed over and not counted.
                if (!f.equals) continue;
                ++fieldsCompared;
                if (!f.equals(cx, cy)) out.push_back(at + cx.typeName() + "." + f.name);
            }
        }
    }
    return out;
}

TEST(TemplatePrototype, EveryGameTemplateBuildsAgainAsItsDataReads) {
    World world(testsupport::TestWorldOptions("prototypes"));
    World::Scope scope(world);
    const auto templates = GameTemplates();
    // A wrong asset root would leave little or nothing to compare; this stops the test before the
    // loop passes on an empty list.
    ASSERT_GT(templates.size(), 50u);
    int built = 0, fieldsCompared = 0;
    for (const std::string& path : templates) {
        SCOPED_TRACE(path);
        // Three builds of a template are made and compared while all are alive. The one read
        // straight from data is the reference, and it is built first so that a template that
        // cannot load is found before Build is tried.
        TemplateLoader::Built fromData;
        try {
            fromData = TemplateLoader::BuildFromData(world, path);
        } catch (const LoadError& e) {
            // Not a template on its own (a part of a scene, say): it must fail the same way every time.
            for (int i = 0; i < 2; ++i) {
                // Tried twice because the first failure must not leave kept steps from which the
                // second attempt could succeed. The message has to equal the one from reading the
                // data; an exception of another type is not caught here and fails the test.
                try {
                    TemplateLoader::Build(world, path);
                    ADD_FAILURE() << "built, but reading its data fails: " << e.what();
                } catch (const LoadError& again) {
                    EXPECT_STREQ(again.what(), e.what());
                }
            }
            continue;
        }
        // The first build reads the data and keeps its steps; the second repeats them.
        TemplateLoader::Built first = TemplateLoader::Build(world, path);
        TemplateLoader::Built again = TemplateLoader::Build(world, path);
        // The first build is compared as well as the repeat, so an error made while keeping the
        // steps is told apart from one made while replaying them.
        for (auto* other : {&first, &again}) {
            auto diff = Differences(fromData, *other, fieldsCompared);
            EXPECT_TRUE(diff.empty()) << ::testing::PrintToString(diff);
        }
        TemplateLoader::Discard(fromData.objects);
        TemplateLoader::Discard(first.objects);
        TemplateLoader::Discard(again.objects);
        ++built;
    }
    // Keeps the test from passing when most templates end in the catch branch above.
    EXPECT_GT(built, 50);
    // The total runs over both comparisons, so a comparable field is counted twice per template. A
    // low number would mean that the field lists or their comparison functions are largely absent.
    EXPECT_GT(fieldsCompared, 1000);
}

}  // namespace
