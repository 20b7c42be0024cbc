// Whole runs of the trirec binary in a temporary working directory:
// standard output, standard error, exit status, the report and Maplog.txt.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "RunSupport.h"
#include "TestSupport.h"

namespace trirec {
namespace {

using testing::ReadFile;
using testing::RunResult;
using testing::RunTrirecBinary;
using testing::RunTrirecBinaryWithFileLimit;
using testing::ScopedTempDir;
using testing::WriteFile;

// Species ((A,B),C); gene trees P and Q with one leaf in A and one in B
// each; dom1 puts one domain in each gene tree, dom2 two domains on c.
void WriteSmallFamily() {
  std::filesystem::create_directory("genes");
  WriteFile("species.tree", "((A,B),C);\n");
  WriteFile("genes/P.tree", "(a_A,b_B);\n");
  WriteFile("genes/Q.tree", "(c_A,d_B);\n");
  WriteFile("dom1.tree", "(d1_a_P,d2_c_Q);\n");
  WriteFile("dom2.tree", "(e1_c_Q,e2_c_Q);\n");
  WriteFile("list.txt", "dom1.tree\ndom2.tree\n");
}

constexpr const char* kSmallArguments =
    "-d list.txt -g genes/ -s species.tree -o report.txt";

// Worked out by hand. dom1: on the root of P the domain root can only be a
// transfer to the root of Q (6 + one loss on each side, ExtraLoss 0 as both
// roots sit on (A,B)), and the root of Q costs the same 8, so P's root, the
// smaller key, wins. dom2: a duplication on the leaf c (2) beats option 7
// on Q's root (4). dom2 renumbers Q alone, so Q's root is G2_0_1 in the
// whole report, dom1's recipient included.
constexpr const char* kSmallReport =
    "Domain Tree: 1\n"
    "(d1_a_0,d2_c_1)D2_0_1;\n"
    "Domain Tree: 2\n"
    "(e1_c_0,e2_c_1)D2_0_1;\n"
    "genes/P.tree\n"
    "(a_A_0,b_B_1)G2_0_1;\n"
    "genes/Q.tree\n"
    "(c_A_0,d_B_1)G2_0_1;\n"
    "Species Tree: \n"
    "((A_0,B_1)S2_0_1,C_3)S4_2_3;\n"
    "\n"
    "Reconciliation between domain trees and gene trees: \n"
    "\n"
    "Domain Tree: 1\n"
    "d1_a: Leaf, Mapping -> a genes/P.tree\n"
    "d2_c: Leaf, Mapping -> c genes/Q.tree\n"
    "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
    "genes/P.tree, Recipient -> G2_0_1 genes/Q.tree\n"
    "\n"
    "Domain Tree: 2\n"
    "e1_c: Leaf, Mapping -> c genes/Q.tree\n"
    "e2_c: Leaf, Mapping -> c genes/Q.tree\n"
    "D2_0_1: Domain duplication, Mapping -> c genes/Q.tree\n"
    "\n"
    "Reconciliation between gene trees and species tree: \n"
    "\n"
    "Gene Tree: genes/P.tree\n"
    "a: Leaf, Mapping -> A\n"
    "b: Leaf, Mapping -> B\n"
    "G2_0_1: Speciation, Mapping -> S2_0_1\n"
    "\n"
    "Gene Tree: genes/Q.tree\n"
    "c: Leaf, Mapping -> A\n"
    "d: Leaf, Mapping -> B\n"
    "G2_0_1: Speciation, Mapping -> S2_0_1\n"
    "\n"
    "Minimal DGS reconciliation cost: 10\n"
    "Domain-Gene reconciliation cost: 10 [domain duplications: 1, "
    "Intra-gene-tree domain transfers: 0, Inter-gene-tree domain transfers: "
    "1, domain losses: 2]\n"
    "Gene-Species reconciliation cost: 0 [gene duplications: 0, gene loss: "
    "0]\n";

constexpr const char* kSmallStdout =
    "Output file is: report.txt\n"
    "Input Domain file is: list.txt\n"
    "list.txt\t2\n"
    "Species Tree built, size: 5\n"
    "Parsing dom1.tree\n"
    "Mapped Gene Trees Number: 2\n"
    "Parsing dom2.tree\n"
    "Mapped Gene Trees Number: 1\n"
    "Done\n";

TEST(Run, SmallFamilyWorkedByHand) {
  ScopedTempDir dir;
  WriteSmallFamily();
  const RunResult r = RunTrirecBinary(kSmallArguments);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, kSmallStdout);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile("report.txt"), kSmallReport);
  EXPECT_TRUE(std::filesystem::exists("Maplog.txt"));
  EXPECT_EQ(ReadFile("Maplog.txt"), "");
}

TEST(Run, SecondRunAppendsASecondReport) {
  ScopedTempDir dir;
  WriteSmallFamily();
  ASSERT_EQ(RunTrirecBinary(kSmallArguments).status, 0);
  ASSERT_EQ(RunTrirecBinary(kSmallArguments).status, 0);
  EXPECT_EQ(ReadFile("report.txt"),
            std::string(kSmallReport) + kSmallReport);
}

TEST(Run, DefaultReportPathAndWindowsLineEnds) {
  ScopedTempDir dir;
  WriteSmallFamily();
  WriteFile("list.txt", "dom1.tree\r\ndom2.tree\r\n");
  WriteFile("genes/P.tree", "(a_A,\r\nb_B);\r\n");
  const RunResult r = RunTrirecBinary("-d list.txt -g genes/ -s species.tree");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("Output file is: list.txt.output\n", 0), 0u);
  EXPECT_EQ(ReadFile("list.txt.output"), kSmallReport);
}

TEST(Run, EmptyDomainList) {
  ScopedTempDir dir;
  WriteSmallFamily();
  WriteFile("list.txt", "");
  const RunResult r = RunTrirecBinary(kSmallArguments);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Output file is: report.txt\nInput Domain file is: list.txt\n"
            "list.txt\t0\nSpecies Tree built, size: 5\nDone\n");
  EXPECT_EQ(ReadFile("report.txt"),
            "Species Tree: \n"
            "((A_0,B_1)S2_0_1,C_3)S4_2_3;\n"
            "\n"
            "Reconciliation between domain trees and gene trees: \n"
            "\n"
            "Reconciliation between gene trees and species tree: \n"
            "\n"
            "Minimal DGS reconciliation cost: 0\n"
            "Domain-Gene reconciliation cost: 0 [domain duplications: 0, "
            "Intra-gene-tree domain transfers: 0, Inter-gene-tree domain "
            "transfers: 0, domain losses: 0]\n"
            "Gene-Species reconciliation cost: 0 [gene duplications: 0, gene "
            "loss: 0]\n");
}

// Each failure stops the run with status 1, names the file, writes no
// report and leaves an existing report as it was.
TEST(Run, FailuresStopWithoutReport) {
  struct Case {
    const char* what;
    const char* setUp;  // file to write, "name=content"
    const char* arguments;
    const char* stdoutTail;   // how standard output ends
    const char* errFragment;  // part of the message
  };
  const Case cases[] = {
      {"missing domain list", "", "-d nolist.txt -g genes/ -s species.tree -o report.txt",
       "Input Domain file is: nolist.txt\n", "nolist.txt: cannot open"},
      {"missing species tree", "", "-d list.txt -g genes/ -s nosuch.tree -o report.txt",
       "nosuch.tree Not Found\n", "nosuch.tree: cannot open"},
      {"malformed species tree", "species.tree=((A,B,C);",
       kSmallArguments, "list.txt\t2\n",
       "species.tree:1:2: a group has 3 children"},
      {"missing domain tree", "list.txt=dom1.tree\nnodom.tree\n",
       kSmallArguments, "nodom.tree Not Found\n",
       "nodom.tree: cannot open the file for reading (listed on line 2 of "
       "list.txt)"},
      {"malformed domain tree", "dom2.tree=(e1_c_Q,e2_c_Q",
       kSmallArguments, "Mapped Gene Trees Number: 2\n",
       "dom2.tree:1:1: unbalanced parentheses"},
      {"missing gene tree", "dom2.tree=(e1_c_Q,e2_c_R);",
       kSmallArguments, "genes/R.tree Not Found\n",
       "genes/R.tree: cannot open"},
      {"malformed gene tree", "genes/Q.tree=(c_A,d_B);;",
       kSmallArguments, "Mapped Gene Trees Number: 2\n",
       "genes/Q.tree:1:11: text after the final ';'"},
      {"unmatched species", "genes/Q.tree=(c_A,d_Z);",
       kSmallArguments, "Mapped Gene Trees Number: 2\n",
       "dom1.tree (listed on line 1 of list.txt): 1 gene leaf names no "
       "species of the species tree ('Z'); see Maplog.txt"},
      {"unmatched domain leaves", "dom2.tree=(e1_x_Q,e2_y_Q);",
       kSmallArguments, "Mapped Gene Trees Number: 1\n",
       "2 domain leaves match no gene leaf ('e1_x', 'e2_y'); see Maplog.txt"},
      {"report folder missing", "", "-d list.txt -g genes/ -s species.tree -o no/dir/r.txt",
       "Output file is: no/dir/r.txt\n", "no/dir/r.txt: cannot write the report"},
      {"empty report path", "", "-d list.txt -g genes/ -s species.tree -o=",
       "Output file is: \n", "report path is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    WriteSmallFamily();
    const std::string setUp = c.setUp;
    if (!setUp.empty()) {
      const size_t eq = setUp.find('=');
      WriteFile(setUp.substr(0, eq), setUp.substr(eq + 1));
    }
    WriteFile("report.txt", "earlier report\n");
    const RunResult r = RunTrirecBinary(c.arguments);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    const std::string tail = c.stdoutTail;
    EXPECT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), tail.size())),
              tail)
        << r.out;
    EXPECT_EQ(r.err.rfind("trirec: error: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find(c.errFragment), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("Done"), std::string::npos);
    EXPECT_EQ(ReadFile("report.txt"), "earlier report\n");
  }
}

TEST(Run, FailedReportWriteLeavesTheFileAsItWas) {
  ScopedTempDir dir;
  WriteSmallFamily();
  const std::string earlier(1000, 'x');
  WriteFile("report.txt", earlier);
  // The report needs about 1.3 KiB more than the 1 KiB limit leaves.
  const RunResult r = RunTrirecBinaryWithFileLimit(kSmallArguments, 1);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("trirec: error: report.txt: writing the report failed", 0),
            0u)
      << r.err;
  EXPECT_EQ(r.out.find("Done"), std::string::npos);
  EXPECT_EQ(ReadFile("report.txt"), earlier);
}

// P is named by both domain trees. dom1's transfer from P's root (on
// S2_0_1) to Q's root (on S7_5_6) costs 6 + ExtraLoss 14 + one loss on each
// side; it lifts both roots to the species root and turns both speciations
// into duplications. dom2 then starts again from P's own placement, where a
// co-divergence on P's root costs nothing and commits nothing: P ends as its
// own speciation on S2_0_1, Q as dom1 left it. P's labels are dom2's (P
// alone), Q's are dom1's (after P).
TEST(Run, SharedGeneTreeStartsEachDomainTreeFromItsOwnPlacement) {
  ScopedTempDir dir;
  std::filesystem::create_directory("genes");
  WriteFile("species.tree", "(((A,B),C),(D,E));\n");
  WriteFile("genes/P.tree", "(a_A,b_B);\n");
  WriteFile("genes/Q.tree", "(d_D,e_E);\n");
  WriteFile("dom1.tree", "(x_a_P,y_d_Q);\n");
  WriteFile("dom2.tree", "(u_a_P,v_b_P);\n");
  WriteFile("list.txt", "dom1.tree\ndom2.tree\n");
  const RunResult r = RunTrirecBinary(kSmallArguments);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile("report.txt"),
            "Domain Tree: 1\n"
            "(x_a_0,y_d_1)D2_0_1;\n"
            "Domain Tree: 2\n"
            "(u_a_0,v_b_1)D2_0_1;\n"
            "genes/P.tree\n"
            "(a_A_0,b_B_1)G2_0_1;\n"
            "genes/Q.tree\n"
            "(d_D_3,e_E_4)G5_3_4;\n"
            "Species Tree: \n"
            "(((A_0,B_1)S2_0_1,C_3)S4_2_3,(D_5,E_6)S7_5_6)S8_4_7;\n"
            "\n"
            "Reconciliation between domain trees and gene trees: \n"
            "\n"
            "Domain Tree: 1\n"
            "x_a: Leaf, Mapping -> a genes/P.tree\n"
            "y_d: Leaf, Mapping -> d genes/Q.tree\n"
            "D2_0_1: Inter-gene-tree domain transfer, Mapping -> G2_0_1 "
            "genes/P.tree, Recipient -> G5_3_4 genes/Q.tree\n"
            "\n"
            "Domain Tree: 2\n"
            "u_a: Leaf, Mapping -> a genes/P.tree\n"
            "v_b: Leaf, Mapping -> b genes/P.tree\n"
            "D2_0_1: Co-divergence, Mapping -> G2_0_1 genes/P.tree\n"
            "\n"
            "Reconciliation between gene trees and species tree: \n"
            "\n"
            "Gene Tree: genes/P.tree\n"
            "a: Leaf, Mapping -> A\n"
            "b: Leaf, Mapping -> B\n"
            "G2_0_1: Speciation, Mapping -> S2_0_1\n"
            "\n"
            "Gene Tree: genes/Q.tree\n"
            "d: Leaf, Mapping -> D\n"
            "e: Leaf, Mapping -> E\n"
            "G5_3_4: Gene duplication, Mapping -> S8_4_7\n"
            "\n"
            "Minimal DGS reconciliation cost: 14\n"
            "Domain-Gene reconciliation cost: 8 [domain duplications: 0, "
            "Intra-gene-tree domain transfers: 0, Inter-gene-tree domain "
            "transfers: 1, domain losses: 2]\n"
            "Gene-Species reconciliation cost: 6 [gene duplications: 1, gene "
            "loss: 4]\n");
}

}  // namespace
}  // namespace trirec
