// The exposition text byte for byte, and what the Prometheus client's
// parser reads back from it, label values that need escaping included.

#include <gtest/gtest.h>

#include "common/PrometheusReader.h"
#include "support/PrometheusText.h"

namespace maplink::test {
namespace {

using Type = PrometheusText::Type;

TEST(PrometheusTextTest, FamiliesAndSamplesAreWrittenInTheExpositionFormat) {
  PrometheusText text;
  text.Family("maplink_a_total", Type::Counter, "Counted things.");
  text.Integer(18446744073709551615ULL);
  text.Family("maplink_b", Type::Gauge, "Shares.");
  text.Ratio(0.25, {{"thread", "Send"}, {"index", "0"}});
  text.Ratio(1, {{"thread", "Recv"}, {"index", "1"}});
  EXPECT_EQ(text.Text(),
            "# HELP maplink_a_total Counted things.\n"
            "# TYPE maplink_a_total counter\n"
            "maplink_a_total 18446744073709551615\n"
            "# HELP maplink_b Shares.\n"
            "# TYPE maplink_b gauge\n"
            "maplink_b{thread=\"Send\",index=\"0\"} 0.25\n"
            "maplink_b{thread=\"Recv\",index=\"1\"} 1\n");
  const ParsedMetrics parsed = ParsePrometheusText(text.Text());
  ASSERT_TRUE(parsed.Parsed()) << parsed.run.errors;
  EXPECT_EQ(parsed.Value("maplink_b{index=\"0\",thread=\"Send\"}"), 0.25);
  EXPECT_EQ(parsed.Value("maplink_b{index=\"1\",thread=\"Recv\"}"), 1);
}

// A host names its threads as it likes: quotes, backslashes and line feeds
// must not end a label or a line early.
TEST(PrometheusTextTest, LabelValuesAndHelpAreEscapedSoTheParserReadsThemBack) {
  PrometheusText text;
  text.Family("maplink_c", Type::Gauge, "A \\ in help.\nNot a new line.");
  text.Integer(7, {{"thread", "say \"hi\"\\now\nnext"}});
  EXPECT_EQ(text.Text(),
            "# HELP maplink_c A \\\\ in help.\\nNot a new line.\n"
            "# TYPE maplink_c gauge\n"
            "maplink_c{thread=\"say \\\"hi\\\"\\\\now\\nnext\"} 7\n");
  const ParsedMetrics parsed = ParsePrometheusText(text.Text());
  ASSERT_TRUE(parsed.Parsed()) << parsed.run.errors;
  ASSERT_EQ(parsed.samples.size(), 1u) << parsed.run.output;
  EXPECT_EQ(parsed.samples.begin()->first, "maplink_c{thread=\"say \\\"hi\\\"\\\\now\\nnext\"}")
      << "read back as written";
}

}  // namespace
}  // namespace maplink::test
