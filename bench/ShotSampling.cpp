// Sampling shots. One round: a 100-key Hermite shot sampled at 1,000
// normalised times (position, orientation, field of view: the engine's
// distance from the speed profile's integral, the segment search, the cubic
// Hermite point, the squad of the rotation keys and their tangents), then
// 200 spline shots of 8 keys scanned for their crossings with a plane (ten
// chords each, the crossing evaluated again). The peer does the same work
// with GLM's hermite and squad on the same keys, tangents and control
// points: each sampled time's distance integrated from the same speed
// profile (the piecewise-linear speed over time), a binary search of the
// key distances, and the chords of the scan cut with the plane as rays.
// Before any timing both sides run one round and their results are
// compared (every sample, every crossing); the program stops when they
// differ. Rounds per second for both; the summary gives the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

// What a round gives, for the comparison of the two sides.
struct ROUND_RESULT {
  std::vector<glm::vec3> positions;
  std::vector<glm::quat> rotations;
  std::vector<float> fovs;
  std::vector<glm::vec4> crossings;  // point, parameter
};

// One engine round; the samples and crossings go to out when it is given.
float EngineRound(SIDE_DATA& data, ROUND_RESULT* out) {
  float sum = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kSamples - 1);
    const VECTOR p = data.shot.EvaluatePosition(t);
    const QUATERNION q = data.shot.EvaluateOrientation(t);
    const float fov = data.shot.EvaluateFov(t);
    sum += p.x + p.y + q.w + fov;
    if (out != nullptr) {
      out->positions.emplace_back(p.x, p.y, p.z);
      out->rotations.emplace_back(q.w, q.x, q.y, q.z);
      out->fovs.push_back(fov);
    }
  }
  int32_t crossings = 0;
  for (CSSHOT& path : data.paths) {
    crossings += path.ComputePlaneCrossings(VECTOR(0, 0, 0), VECTOR(0, 1, 0), VECTOR(0, 0, 1));
    if (out != nullptr)
      for (const auto& c : path.GetPlaneCrossings()) out->crossings.emplace_back(c.point.x, c.point.y, c.point.z, c.parameter);
  }
  return sum + static_cast<float>(crossings);
}

void BM_Engine_ShotSampling(benchmark::State& state) {
  SIDE_DATA& data = Data();
  for (auto _ : state) benchmark::DoNotOptimize(EngineRound(data, nullptr));
  state.SetItemsProcessed(state.iterations());
}

// The peer's copy of the same curves and speed profiles.
struct GLM_SIDE {
  // A speed profile as the time track holds it: speeds keyed by time.
  struct PROFILE {
    std::vector<float> speeds, times;
    float duration = 0.0f;
    float length = 0.0f;
  };
  std::vector<float> distances;  // of the position keys
  std::vector<glm::vec3> points, outTangents, inTangents;
  std::vector<glm::quat> rotations, controlA, controlB;
  std::vector<float> fovDistances, fovs;
  PROFILE profile;
  struct PATH {
    std::vector<float> distances;
    std::vector<glm::vec3> points;
    PROFILE profile;
  };
  std::vector<PATH> paths;

  static PROFILE ProfileOf(SHOT& shot) {
    PROFILE profile;
    profile.duration = shot.GetDuration();
    for (const auto& key : shot.GetTimeTrack().keys) {
      profile.speeds.push_back(key.value);
      profile.times.push_back(key.time);
    }
    profile.length = shot.PathLength();
    return profile;
  }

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
    profile = ProfileOf(shot);
    for (CSSHOT& path : data.paths) {
      PATH copy;
      path.PrepareCurves();
      for (const auto& key : path.GetPositionCurve().keys) {
        copy.distances.push_back(key.distance);
        copy.points.emplace_back(key.point.x, key.point.y, key.point.z);
      }
      copy.profile = ProfileOf(path);
      paths.push_back(std::move(copy));
    }
  }

  // The distance travelled by normalised time t: the integral of the
  // speed, linear in time between the profile's keys, up to t x duration;
  // at most the path length.
  static float DistanceAt(const PROFILE& profile, float t) {
    float distance = 0.0f;
    if (t > 0.0f && profile.duration > 0.0f) {
      const float d = profile.duration;
      const float target = d * t;
      for (size_t k = 1; k < profile.times.size(); ++k) {
        const float s0 = profile.speeds[k - 1], t0 = profile.times[k - 1];
        const float s1 = profile.speeds[k], t1 = profile.times[k];
        const float a = t1 > t0 ? (s1 - s0) / (2.0f * (t1 - t0)) : 0.0f;
        const float b = s0 - 2.0f * a * t0;
        if (t1 / d < t) {
          distance += (a * t1 * t1 + b * t1) - (a * t0 * t0 + b * t0);
          continue;
        }
        distance += (a * target * target + b * target) - (a * t0 * t0 + b * t0);
        break;
      }
    }
    return std::min(distance, profile.length);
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

GLM_SIDE& Peer() {
  static GLM_SIDE side;
  return side;
}

// One peer round; the samples and crossings go to out when it is given.
float PeerRound(const GLM_SIDE& side, ROUND_RESULT* out) {
  float sum = 0.0f;
  for (int i = 0; i < kSamples; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(kSamples - 1);
    const float d = GLM_SIDE::DistanceAt(side.profile, t);
    float s = 0.0f;
    const size_t k = GLM_SIDE::Segment(side.distances, d, s);
    const glm::vec3 p = glm::hermite(side.points[k], side.outTangents[k], side.points[k + 1], side.inTangents[k + 1], s);
    const glm::quat q = glm::squad(side.rotations[k], side.rotations[k + 1], side.controlA[k], side.controlB[k], s);
    float fs = 0.0f;
    const size_t f = GLM_SIDE::Segment(side.fovDistances, side.profile.length * t, fs);
    const float fov = glm::mix(side.fovs[f], side.fovs[f + 1], fs);
    sum += p.x + p.y + q.w + fov;
    if (out != nullptr) {
      out->positions.push_back(p);
      out->rotations.push_back(q);
      out->fovs.push_back(fov);
    }
  }
  // The plane x = 0; each chord a ray from its start along its direction.
  const glm::vec3 normal(1.0f, 0.0f, 0.0f);
  int32_t crossings = 0;
  for (const GLM_SIDE::PATH& path : side.paths) {
    auto at = [&](float t) {
      float s = 0.0f;
      const size_t k = GLM_SIDE::Segment(path.distances, GLM_SIDE::DistanceAt(path.profile, std::clamp(t, 0.0f, 1.0f)), s);
      return glm::mix(path.points[k], path.points[k + 1], s);
    };
    float t = 0.0f;
    for (int step = 0; step < 10; ++step) {
      const bool last = !(t < 0.9f - 0.000001f);
      const glm::vec3 p = at(t), q = at(t + 0.1f);
      const glm::vec3 chord = q - p;
      const float length = glm::length(chord);
      const glm::vec3 direction = length >= 0.000001f ? chord / length : chord;
      if (glm::all(glm::lessThanEqual(glm::abs(direction), glm::vec3(0.01f)))) break;
      const float a = glm::dot(normal, p);
      bool hit = true;
      glm::vec3 h = p;
      if (std::fabs(a) >= 0.000001f) {
        const float den = glm::dot(normal, direction);
        const float along = std::fabs(den) < 0.000001f ? -1.0f : -a / den;
        hit = along >= 0.0f;
        h = p + direction * along;
      }
      if (hit) {
        const float square = glm::dot(chord, chord);
        const float w = square > 0.0f ? glm::dot(h - p, chord) / square : 0.0f;
        if (w >= -0.000001f && w <= 1.000001f) {
          const float d = t + 0.1f * w;
          const glm::vec3 point = at(d);
          benchmark::DoNotOptimize(point);
          if (out != nullptr) out->crossings.emplace_back(point, d);
          ++crossings;
        }
      }
      if (last) break;
      t += 0.1f;
    }
  }
  return sum + static_cast<float>(crossings);
}

void BM_Glm_ShotSampling(benchmark::State& state) {
  const GLM_SIDE& side = Peer();
  for (auto _ : state) benchmark::DoNotOptimize(PeerRound(side, nullptr));
  state.SetItemsProcessed(state.iterations());
}

// Both sides' rounds, compared: false (with the first difference printed)
// when a sample or a crossing differs by more than rounding.
bool SameResults() {
  ROUND_RESULT engine, peer;
  EngineRound(Data(), &engine);
  PeerRound(Peer(), &peer);
  if (engine.positions.size() != peer.positions.size() || engine.crossings.size() != peer.crossings.size()) {
    std::fprintf(stderr, "the two sides differ: %zu against %zu samples, %zu against %zu crossings\n",
                 engine.positions.size(), peer.positions.size(), engine.crossings.size(), peer.crossings.size());
    return false;
  }
  float position = 0.0f, rotation = 0.0f, fov = 0.0f, crossing = 0.0f;
  for (size_t i = 0; i < engine.positions.size(); ++i) {
    position = std::max(position, glm::length(engine.positions[i] - peer.positions[i]));
    rotation = std::max(rotation, 1.0f - std::fabs(glm::dot(engine.rotations[i], peer.rotations[i])));
    fov = std::max(fov, std::fabs(engine.fovs[i] - peer.fovs[i]));
  }
  for (size_t i = 0; i < engine.crossings.size(); ++i)
    crossing = std::max(crossing, glm::length(engine.crossings[i] - peer.crossings[i]));
  std::printf("engine against peer: %zu samples, %zu crossings; largest differences: position %g, rotation "
              "1 - |dot| %g, field of view %g, crossing %g\n",
              engine.positions.size(), engine.crossings.size(), position, rotation, fov, crossing);
  // Positions run to 4,000 units: a few float steps there.
  return position < 0.01f && rotation < 0.0001f && fov < 0.00001f && crossing < 0.01f;
}

BENCHMARK(BM_Engine_ShotSampling);
BENCHMARK(BM_Glm_ShotSampling);

}  // namespace

int main(int argc, char** argv) {
  if (!SameResults()) {
    std::fprintf(stderr, "the engine and the peer do not compute the same samples: nothing is timed\n");
    return 1;
  }
  return VYN::BENCH::RunWithRatio(argc, argv, "BM_Engine_ShotSampling", "BM_Glm_ShotSampling",
                                  "engine / GLM, one round of shot sampling and plane scans");
}
