/*
 * Checks how BoundedFile measures the nesting of XML and JSON text and how it turns away XML that
 * declares a document type or an entity. Tables of short texts test the scanning functions
 * directly, and a temporary file tests readXml, which answers null for a refused file.
 */
#include "core/BoundedFile.h"

#include <gtest/gtest.h>

namespace bounded_file_test
{

TEST (BoundedFile, NestingDepthCountsOnlyRealElements)
{
    struct Case { const char* text; int xml; };
    // The depth is the number of elements open at once, and a self-closing one adds nothing: in
    // the second text a and c are open around d, which gives 2.
    const Case cases[] = {
        { "<a/>", 0 },
        { "<?xml version=\"1.0\"?><a><b/><c><d x=\"1\"/></c></a>", 2 },
        { "<a><!-- <b><c><d> --></a>", 1 },
        { "<a><![CDATA[<b><c>]]></a>", 1 },
        { "<a x=\"/>\" y='>'><b></b></a>", 2 },
        { "<a><b><c>text &lt;d&gt;</c></b></a>", 3 },
    };

    for (auto& c : cases)
        EXPECT_EQ (BoundedFile::xmlNestingDepth (c.text), c.xml) << c.text;

    EXPECT_EQ (BoundedFile::jsonNestingDepth ("{\"a\": [1, {\"b\": \"[[[{{{\"}]}"), 3);
    // The escaped quote does not end the string, so the bracket after it is still text.
    EXPECT_EQ (BoundedFile::jsonNestingDepth ("{\"q\": \"\\\"[\"}"), 1);
}

TEST (BoundedFile, DocumentTypesAreRefusedEvenWhenOnlyTheOuterElementIsRead)
{
    juce::TemporaryFile temporary (".xml");
    const auto& file = temporary.getFile();
    ASSERT_TRUE (file.replaceWithText ("<!DOCTYPE a [<!ENTITY x \"&#x41;&#x41;\"><!ENTITY y \"&x;&x;&x;&x;\">]>"
                                       "<a v=\"&y;\"><b/></a>"));

    EXPECT_EQ (BoundedFile::readXml (file, BoundedFile::Report::no), nullptr);
    EXPECT_EQ (BoundedFile::readXml (file, BoundedFile::Report::no, true), nullptr);

    // The same file without the declarations is read both ways, so the nulls above are due to the
    // declarations.
    ASSERT_TRUE (file.replaceWithText ("<a v=\"1\"><b/></a>"));
    EXPECT_NE (BoundedFile::readXml (file, BoundedFile::Report::no), nullptr);
    EXPECT_NE (BoundedFile::readXml (file, BoundedFile::Report::no, true), nullptr);

    // A declaration in any case, anywhere; "<!" that begins something else is no declaration.
    struct Case { const char* text; bool declares; };
    const Case cases[] = {
        { "<!doctype a><a/>", true },
        { "<a/><!EnTiTy x \"y\">", true },
        { "<a><!-- a comment --><![CDATA[x]]></a>", false },
        { "<a v=\"DOCTYPE ENTITY\"/>", false },
        { "<a/><!DOCTYP", false },
        { "<a/><!", false },
    };

    for (auto& c : cases)
        EXPECT_EQ (BoundedFile::declaresDocumentType (c.text), c.declares) << c.text;

    EXPECT_FALSE (BoundedFile::isSafeXml ("<!doctype a><a/>"));
    // The limit is inclusive: a and b nest to 2, which passes 2 but not 1.
    EXPECT_FALSE (BoundedFile::isSafeXml ("<a><b><c/></b></a>", 1));
    EXPECT_TRUE (BoundedFile::isSafeXml ("<a><b><c/></b></a>", 2));
}

} // namespace bounded_file_test
