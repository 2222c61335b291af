// The confirmation question and its answers, in-process.
#include "admin/retention/flow.hpp"

#include <gtest/gtest.h>

using tarn_cli::Streams;
using tarn_cli::admin::retention::apply::ask_yes;

// The input holds seven lines, the last without a line break. White space around the answer,
// Unicode kinds included, and letter case are ignored, but "y" alone is no yes. The eighth call
// meets the end of input, which counts as no and adds the note to stderr.
TEST(RetentionAsk, AnswersLineByLine) {
    std::string out, err;
    Streams io = Streams::captured(out, err, "yes\n Yes\t\ny\n\nyes no\n\xC2\xA0yes\xE3\x80\x80\nYES");
    std::vector<bool> answers;
    for (int i = 0; i < 7; ++i) {
        auto a = ask_yes(io, "Q? ");
        ASSERT_TRUE(a) << a.error().joined();
        answers.push_back(*a);
    }
    EXPECT_EQ(answers, (std::vector<bool>{true, true, false, false, false, true, true}));
    auto end = ask_yes(io, "Q? ");
    ASSERT_TRUE(end);
    EXPECT_FALSE(*end);
    std::string expected;
    for (int i = 0; i < 8; ++i) expected += "\nQ? ";
    expected += "\n(no answer — stdin reached end of input; treating that as \"no\")\n";
    EXPECT_EQ(err, expected);
    EXPECT_EQ(out, "");
}

// The byte 0xFF cannot occur in UTF-8, so this is an error and not merely a no.
TEST(RetentionAsk, UnreadableAnswerIsAnError) {
    std::string out, err;
    Streams io = Streams::captured(out, err, "ye\xffs\n");
    auto a = ask_yes(io, "Q? ");
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().joined(), "reading confirmation: stream did not contain valid UTF-8");
}
