/*
 * Loading an id that has no resource must throw a ResourceLoadExc whose message names the label,
 * the id and the type.
 */
#include <gtest/gtest.h>

#include "platform/Resources.h"

TEST(Resources, MissingIdNamesLabelIdAndType)
{
    try {
        cinder::app::loadResource("assets/none.frag", 12345, "FRAG");
        FAIL() << "expected an error";
    } catch (const cinder::ResourceLoadExc& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("assets/none.frag"), std::string::npos);
        EXPECT_NE(what.find("12345"), std::string::npos);
        EXPECT_NE(what.find("FRAG"), std::string::npos);
    }
}
