// The search core on PbSO4 read from a control file: its score against the RF2 that the
// fixture's script computed independently, its ranking against a brute-force ranking of the same
// configurations, the tie rule, the reflections used in the trials, and the independence of the
// result from the number of threads.
#include "search/starting_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "search/search_job.h"
#include "search/search_stage.h"

namespace kestovar {
namespace {

using search_test::SearchJob;

struct ReadSearch {
  test::ReadJob job;
  SearchProblem problem;
};

ReadSearch read_search(const SearchJob& j = {}) {
  ReadSearch r{test::read_job(search_test::control_file(j), "", search_test::options()), {}};
  EXPECT_EQ(r.job.stop(), "");
  r.problem = read_phase_search(r.job.store(), 1).problem;
  return r;
}

SearchOptions options(long long nconfg, int nsolu, int threads = 1) {
  SearchOptions o;
  o.Nconfg = nconfg;
  o.Nsolu = nsolu;
  o.compute_scale = true;
  o.seed = 1;
  o.threads = threads;
  return o;
}

TEST(StartingSearch, ProblemHoldsTheLimitedParametersAndTheObservations) {
  const ReadSearch r = read_search();
  ASSERT_EQ(r.problem.parameters.size(), 4u);
  ASSERT_EQ(r.problem.quantities.size(), 4u);
  const int parno[4] = {1, 2, 3, 4};
  const int param[4] = {AP_X, AP_Z, AP_X, AP_Z};
  const int atom[4] = {0, 0, 1, 1};
  for (size_t j = 0; j < 4; ++j) {
    EXPECT_EQ(r.problem.parameters[j].ParNo, parno[j]);
    const SearchQuantity& q = r.problem.quantities[j];
    EXPECT_TRUE(q.first);
    EXPECT_EQ(q.target, SearchTarget::Atom);
    EXPECT_EQ(q.index, param[j]);
    EXPECT_EQ(q.atom, atom[j]);
  }
  EXPECT_FLOAT_EQ(r.problem.parameters[2].Low, 0.0f);
  EXPECT_FLOAT_EQ(r.problem.parameters[2].High, 0.2f);
  EXPECT_EQ(r.problem.observations.size(), 141u);
}

// The score at the true structure is the RF2 of the fixture's script (with its overall scale);
// a search over every reflection scores its best configuration as the final evaluation does.
TEST(StartingSearch, ScoreAgreesWithTheIndependentRF2) {
  const ReadSearch r = read_search();
  std::vector<float> truth(std::begin(search_test::TRUTH), std::end(search_test::TRUTH));
  const ConfigurationScore s = score_configuration(r.problem, truth, 141, true);
  EXPECT_NEAR(s.RF2, search_test::truth_rf2(), 2e-3);

  const SearchResult res = search_starting_configuration(r.problem, options(300, 2));
  ASSERT_EQ(res.ranked.size(), 2u);
  EXPECT_EQ(res.Num_Ref, 141);
  EXPECT_NEAR(res.ranked[0].RF2, res.final_RF2, 1e-5 * res.final_RF2);
  EXPECT_NEAR(res.ranked[0].scale, res.final_scale, 1e-5 * res.final_scale);
}

// Nsolu 3 and 1000 configurations: the three lowest RF2 in increasing order, the earlier trial
// first among equal scores, the values those trials drew.
TEST(StartingSearch, RankingKeepsTheLowestScoresInOrder) {
  SearchJob j;
  j.Num_Ref = 60;
  const ReadSearch r = read_search(j);
  SearchOptions o = options(1000, 3);
  o.Num_Ref = 60;
  const SearchResult res = search_starting_configuration(r.problem, o);
  EXPECT_EQ(res.Num_Ref, 60);
  EXPECT_EQ(res.tried, 1000);

  struct Trial {
    float RF2;
    long long t;
  };
  std::vector<Trial> all;
  std::vector<float> v(4);
  for (long long t = 1; t <= 1000; ++t) {
    draw_configuration(r.problem, 1, t, v);
    all.push_back({score_configuration(r.problem, v, 60, true).RF2, t});
  }
  std::stable_sort(all.begin(), all.end(),
                   [](const Trial& a, const Trial& b) { return a.RF2 < b.RF2; });
  ASSERT_EQ(res.ranked.size(), 3u);
  for (size_t k = 0; k < 3; ++k) {
    EXPECT_EQ(res.ranked[k].trial, all[k].t) << k;
    EXPECT_NEAR(res.ranked[k].RF2, all[k].RF2, 1e-5 * all[k].RF2) << k;
    draw_configuration(r.problem, 1, all[k].t, v);
    EXPECT_EQ(res.ranked[k].value, v) << k;
  }
  // The final evaluation takes every reflection, not the 60 of the trials.
  const ConfigurationScore every = score_configuration(r.problem, res.ranked[0].value, 141, true);
  EXPECT_FLOAT_EQ(res.final_RF2, every.RF2);
  EXPECT_NE(res.final_RF2, res.ranked[0].RF2);
}

// Num_Ref 0, or more than there are reflections, takes them all.
TEST(StartingSearch, ReflectionsOfTheTrials) {
  const ReadSearch r = read_search();
  const int cases[][2] = {{0, 141}, {20, 20}, {141, 141}, {500, 141}, {-3, 141}};
  for (const auto& c : cases) {
    SearchOptions o = options(3, 1);
    o.Num_Ref = c[0];
    EXPECT_EQ(search_starting_configuration(r.problem, o).Num_Ref, c[1]) << c[0];
  }
}

// Without a parameter that moves anything every configuration scores the same: the list holds
// the first trials, a tie never entering before a kept score.
TEST(StartingSearch, EqualScoresKeepTheFirstTrials) {
  SearchJob j;
  j.limits = {"   9    0.0000    1.0000"};
  const ReadSearch r = read_search(j);
  EXPECT_TRUE(r.problem.parameters.empty());
  const SearchResult res = search_starting_configuration(r.problem, options(50, 4));
  ASSERT_EQ(res.ranked.size(), 4u);
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(res.ranked[k].trial, static_cast<long long>(k) + 1);
    EXPECT_EQ(res.ranked[k].RF2, res.ranked[0].RF2);
  }
}

// One, two or three threads, blocks of configurations cut anywhere: the same ranking, bit for
// bit; another seed, another ranking.
TEST(StartingSearch, ResultDoesNotDependOnTheThreads) {
  const ReadSearch r = read_search();
  const SearchResult one = search_starting_configuration(r.problem, options(1111, 5, 1));
  for (int threads : {2, 3}) {
    const SearchResult many = search_starting_configuration(r.problem, options(1111, 5, threads));
    ASSERT_EQ(many.ranked.size(), one.ranked.size());
    for (size_t k = 0; k < one.ranked.size(); ++k) {
      EXPECT_EQ(many.ranked[k].trial, one.ranked[k].trial) << threads;
      EXPECT_EQ(many.ranked[k].RF2, one.ranked[k].RF2) << threads;
      EXPECT_EQ(many.ranked[k].scale, one.ranked[k].scale) << threads;
      EXPECT_EQ(many.ranked[k].value, one.ranked[k].value) << threads;
    }
    EXPECT_EQ(many.final_RF2, one.final_RF2);
  }
  SearchOptions other = options(1111, 5, 2);
  other.seed = 2;
  EXPECT_NE(search_starting_configuration(r.problem, other).ranked[0].trial, one.ranked[0].trial);
}

// The improvements reach the observer in the order of the trials, with the running count of
// entries, and the progress after every block ends with all configurations.
TEST(StartingSearch, ObserverFollowsTheTrials) {
  struct Recorder : SearchObserver {
    std::vector<long long> trials;
    std::vector<int> counts;
    std::vector<long long> tried;
    void inserted(long long trial, int, float, int insertion) override {
      trials.push_back(trial);
      counts.push_back(insertion);
    }
    void progress(long long t, long long total, float) override {
      EXPECT_EQ(total, 700);
      tried.push_back(t);
    }
  } rec;
  const ReadSearch r = read_search();
  search_starting_configuration(r.problem, options(700, 3, 2), &rec);
  ASSERT_FALSE(rec.trials.empty());
  EXPECT_EQ(rec.trials.front(), 1);
  EXPECT_TRUE(std::is_sorted(rec.trials.begin(), rec.trials.end()));
  for (size_t i = 0; i < rec.counts.size(); ++i) EXPECT_EQ(rec.counts[i], static_cast<int>(i) + 1);
  EXPECT_EQ(rec.tried, (std::vector<long long>{256, 512, 700}));
}

}  // namespace
}  // namespace kestovar
