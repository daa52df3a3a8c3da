// Sampling shots. One round: a 100-key Hermite shot sampled at 1,000
// normalised times (position, orientation, field of view: the engine's
// distance from the speed profile's integral, the segment search, the cubic
// Hermite point, the squad of the rotation keys and their tangents), then
// 200 spline shots of 8 keys scanned for their crossings with a plane (ten
// chords each, the crossing evaluated again). The peer does the same work
// with GLM's hermite and squad on the same keys, tangents and control
// points, with the distances of the sampled times precomputed in a table
// and a binary search of the key distances. Rounds per second for both;
// the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtx/quaternion.hpp>
#include <glm/gtx/spline.hpp>

#include "GameLayer/Sources/Shot/CsShot.h"
#include "GameLayer/Sources/Shot/Shot.h"
#include "GameLayer/Sources/Shot/ShotCurve.h"
#include "bench/BenchRatio.h"

namespace {

using VYN::QUATERNION;
using VYN::VECTOR;
using VYN::SINT::CSSHOT;
using VYN::SINT::SHOT;
using VYN::SINT::SHOT_KEY;

constexpr int kKeys = 100;
constexpr int kSamples = 1000;
constexpr int kPaths = 200;
constexpr int kPathKeys = 8;

QUATERNION Turn(float x, float y) {
  QUATERNION qx(std::cos(x * 0.5f), std::sin(x * 0.5f), 0.0f, 0.0f);
  QUATERNION qy(std::cos(y * 0.5f), 0.0f, std::sin(y * 0.5f), 0.0f);
  QUATERNION q;
  q.SetMul(qy, qx);
  return q;
}

SHOT_KEY KeyAt(float x, float y, float z, const QUATERNION& rotation, float fov) {
  SHOT_KEY key;
  key.position = VECTOR(x, y, z);
  key.rotation = rotation;
  key.fov = fov;
  key.nearDistance = 1.0f;
  key.farDistance = 5000.0f;
  return key;
}

// A winding 100-key path and 200 short paths across the plane x = 0.
struct SIDE_DATA {
  SHOT shot;
  std::vector<CSSHOT> paths;
  SIDE_DATA() : paths(kPaths) {
    for (int i = 0; i < kKeys; ++i) {
      const float a = 0.3f * static_cast<float>(i);
      shot.AddKey(KeyAt(40.0f * i, 60.0f * std::sin(a), 60.0f * std::cos(0.7f * a), Turn(0.2f * std::sin(a), a),
                        1.0f + 0.2f * std::sin(0.5f * a)));
    }
    shot.PrepareCurves();
    for (int p = 0; p < kPaths; ++p)
      for (int k = 0; k < kPathKeys; ++k) {
        const float x = -70.0f + 20.0f * k + 0.05f * p;
        paths[p].AddKey(KeyAt(x, 10.0f * std::sin(0.1f * p + k), 5.0f * p, QUATERNION(), 1.0f));
      }
  }
};

SIDE_DATA& Data() {
  static SIDE_DATA data;
  return data;
}

void BM_Engine_ShotSampling(benchmark::State& state) {
  SIDE_DATA& data = Data();
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kSamples; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(kSamples - 1);
      const VECTOR p = data.shot.EvaluatePosition(t);
      const QUATERNION q = data.shot.EvaluateOrientation(t);
      sum += p.x + p.y + q.w + data.shot.EvaluateFov(t);
    }
    int32_t crossings = 0;
    for (CSSHOT& path : data.paths)
      crossings += path.ComputePlaneCrossings(VECTOR(0, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(crossings);
  }
  state.SetItemsProcessed(state.iterations());
}

// The peer's copy of the same curves.
struct GLM_SIDE {
  std::vector<float> distances;  // of the position keys
  std::vector<glm::vec3> points, outTangents, inTangents;
  std::vector<glm::quat> rotations, controlA, controlB;
  std::vector<float> fovDistances, fovs;
  std::vector<float> sampleDistances;  // the sampled times' distances
  float length = 0.0f;
  struct PATH {
    std::vector<float> distances;
    std::vector<glm::vec3> points;
    std::vector<float> stepDistances;  // t = 0, 0.1, ..., 1
  };
  std::vector<PATH> paths;

  GLM_SIDE() {
    SIDE_DATA& data = Data();
    SHOT& shot = data.shot;
    for (const auto& key : shot.GetPositionCurve().keys) {
      distances.push_back(key.distance);
      points.emplace_back(key.point.x, key.point.y, key.point.z);
      outTangents.emplace_back(key.outTangent.x, key.outTangent.y, key.outTangent.z);
      inTangents.emplace_back(key.inTangent.x, key.inTangent.y, key.inTangent.z);
    }
    const auto& keys = shot.GetRotationCurve().keys;
    auto glmOf = [](const QUATERNION& q) { return glm::quat(q.w, q.x, q.y, q.z); };
    for (size_t i = 0; i < keys.size(); ++i) {
      rotations.push_back(glmOf(keys[i].rotation));
      if (i + 1 == keys.size()) break;
      // The segment's two inner control points, as the engine's squad takes
      // them.
      const QUATERNION& qa = keys[i].rotation;
      const QUATERNION& qc = keys[i + 1].rotation;
      QUATERNION inverse;
      inverse.SetInverse(qa);
      QUATERNION relative;
      relative.SetMul(inverse, qc);
      const QUATERNION l = VYN::SINT::ShotLog(relative);
      QUATERNION a = qa, b = qc;
      if (i != 0) a.SetMul(qa, VYN::SINT::ShotExp(VYN::SINT::ShotCombine(keys[i].outTangent, 0.5f, l, -0.5f)));
      if (i + 2 != keys.size())
        b.SetMul(qc, VYN::SINT::ShotExp(VYN::SINT::ShotCombine(l, 0.5f, keys[i + 1].inTangent, -0.5f)));
      controlA.push_back(glmOf(a));
      controlB.push_back(glmOf(b));
    }
    for (const auto& key : shot.GetFovTrack().keys) {
      fovDistances.push_back(key.time);
      fovs.push_back(key.value);
    }
    length = shot.PathLength();
    for (int i = 0; i < kSamples; ++i)
      sampleDistances.push_back(shot.DistanceAtTime(static_cast<float>(i) / static_cast<float>(kSamples - 1)));
    for (CSSHOT& path : data.paths) {
      PATH copy;
      path.PrepareCurves();
      for (const auto& key : path.GetPositionCurve().keys) {
        copy.distances.push_back(key.distance);
        copy.points.emplace_back(key.point.x, key.point.y, key.point.z);
      }
      for (int s = 0; s <= 10; ++s) copy.stepDistances.push_back(path.DistanceAtTime(0.1f * static_cast<float>(s)));
      paths.push_back(std::move(copy));
    }
  }

  // The segment holding d, by binary search, and its fraction.
  static size_t Segment(const std::vector<float>& table, float d, float& s) {
    const size_t last = table.size() - 1;
    size_t i = static_cast<size_t>(std::upper_bound(table.begin(), table.end(), d) - table.begin());
    i = std::clamp<size_t>(i, 1, last) - 1;
    const float span = table[i + 1] - table[i];
    s = span > 0.0f ? std::clamp((d - table[i]) / span, 0.0f, 1.0f) : 0.0f;
    return i;
  }
};

void BM_Glm_ShotSampling(benchmark::State& state) {
  static GLM_SIDE side;
  const glm::vec3 normal(1.0f, 0.0f, 0.0f);
  for (auto _ : state) {
    float sum = 0.0f;
    for (int i = 0; i < kSamples; ++i) {
      const float d = side.sampleDistances[static_cast<size_t>(i)];
      float s = 0.0f;
      const size_t k = GLM_SIDE::Segment(side.distances, d, s);
      const glm::vec3 p = glm::hermite(side.points[k], side.outTangents[k], side.points[k + 1], side.inTangents[k + 1], s);
      const glm::quat q = glm::squad(side.rotations[k], side.rotations[k + 1], side.controlA[k], side.controlB[k], s);
      float fs = 0.0f;
      const size_t f = GLM_SIDE::Segment(side.fovDistances, side.length * static_cast<float>(i) / (kSamples - 1), fs);
      sum += p.x + p.y + q.w + glm::mix(side.fovs[f], side.fovs[f + 1], fs);
    }
    int32_t crossings = 0;
    for (const GLM_SIDE::PATH& path : side.paths) {
      auto at = [&](float d) {
        float s = 0.0f;
        const size_t k = GLM_SIDE::Segment(path.distances, d, s);
        return glm::mix(path.points[k], path.points[k + 1], s);
      };
      glm::vec3 p = at(path.stepDistances[0]);
      for (size_t step = 0; step < 10; ++step) {
        const glm::vec3 q = at(path.stepDistances[step + 1]);
        const float dp = glm::dot(normal, p);
        const float dq = glm::dot(normal, q);
        if ((dp <= 0.0f) != (dq <= 0.0f) && dp != dq) {
          const float w = dp / (dp - dq);
          const float d = path.stepDistances[step] + (path.stepDistances[step + 1] - path.stepDistances[step]) * w;
          benchmark::DoNotOptimize(at(d));
          ++crossings;
        }
        p = q;
      }
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(crossings);
  }
  state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_Engine_ShotSampling);
BENCHMARK(BM_Glm_ShotSampling);

}  // namespace

int main(int argc, char** argv) {
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_ShotSampling", "BM_Glm_ShotSampling",
                                  "engine / GLM, one round of shot sampling and plane scans");
}
