/*
 * Checks computeIrradiance for cube maps of six keyed faces and for a single environment image,
 * and how CubeMap holds its keys. Constant surroundings have a closed-form answer, so those tests
 * compare numbers, while the single lit face is judged mainly by the order of its results. Several
 * tests also require that no external bytes stay registered afterwards, even when the computation
 * throws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "helpers.h"
#include "materials/cube_map.h"

using namespace qxMAT;
using namespace material_test;

namespace {

// Each has unit length, for example 0.48² + 0.6² + 0.64² = 1, and they include directions off the
// axes.
const Imath::V3d normals[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, {0.6, 0, -0.8}, {0.48, 0.6, 0.64}};

// All six faces share one key, so a test can spoil a single face with setImage and leave the rest
// valid.
tq::Reference<CubeMap> grey_cube(int n, uint8_t grey) {
  tq::Reference<CubeMap> cube(new CubeMap());
  qxRES::ImageKey face = solid(n, n, grey, grey, grey);
  for (int i = 0; i < 6; i++) cube->setImage(CubeMap::CubePosition(i), face);
  return cube;
}

}  // namespace

TEST(Irradiance, ConstantCubeGivesPiTimesItsBrightenedColour) {
  const int n = 4;
  const uint8_t grey = 128;
  tqImage::Irradiance irradiance = computeIrradiance(grey_cube(n, grey));
  // The cosine-weighted integral of a constant radiance L over a hemisphere is pi L.
  const double radiance = 2.5 * grey / 255.0, want = std::numbers::pi * radiance;
  for (const auto& normal : normals) {
    Imath::V3f e = irradiance.evaluate(normal);
    for (int c = 0; c < 3; c++) EXPECT_NEAR(e[c], want, 1e-5 * want);
  }
  EXPECT_EQ(qxRES::ExternalResource::registeredBytes(), 0u);
}

TEST(Irradiance, EnvironmentImage) {
  const int n = 3;
  // A cross of 3 x 4 square cells, here 9 x 12 pixels. Filling every cell makes the layout of the
  // faces irrelevant, and float pixels are expected without the factor 2.5.
  tq::Reference<tqImage::FloatImage3> cross(new tqImage::FloatImage3(3 * n, 4 * n));
  for (int y = 0; y < 4 * n; y++)
    for (int x = 0; x < 3 * n; x++) cross->at(x, y) = {{0.25f, 0.5f, 1.0f}};
  tqImage::Irradiance e = computeIrradiance(tq::Reference<tqImage::Image>(cross));
  Imath::V3f up = e.evaluate({0, 1, 0});
  EXPECT_NEAR(up[0], 0.25 * std::numbers::pi, 1e-5);
  EXPECT_NEAR(up[2], 1.0 * std::numbers::pi, 1e-5);
  // Not an environment map: the default irradiance.
  tqImage::Irradiance none = computeIrradiance(tq::Reference<tqImage::Image>(new tqImage::FloatImage3(5, 5)));
  // A 5 x 5 image is not 3 to 4, and yields zero instead of an exception.
  EXPECT_EQ(none.evaluate({0, 0, 1}), Imath::V3f(0, 0, 0));
}

TEST(Irradiance, BadFacesAreRefused) {
  struct Case {
    const char* name;
    int face;
    qxRES::ImageKey key;
    bool key_error;
  };
  // The other faces are 4 x 4. A face without an image is told apart by its exception, KeyError
  // instead of ImageError.
  const Case cases[] = {
      {"face 0 not square", 0, solid(4, 3, 1, 1, 1), false},
      {"face 3 of another size", 3, solid(2, 2, 1, 1, 1), false},
      {"face 5 not 8-bit", 5, key_of(new tqImage::FloatImage3(4, 4)), false},
      {"face 2 without image", 2, qxRES::ImageKey(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tq::Reference<CubeMap> cube = grey_cube(4, 50);
    cube->setImage(CubeMap::CubePosition(c.face), c.key);
    if (c.key_error) EXPECT_THROW(computeIrradiance(cube), tqKRCache::KeyError);
    else EXPECT_THROW(computeIrradiance(cube), tqImage::ImageError);
    EXPECT_EQ(qxRES::ExternalResource::registeredBytes(), 0u);
  }
  EXPECT_THROW(tqImage::TypedImage<tqImage::Byte4>(0, 4), tqImage::ImageError);
  CubeMap cube;
  // Positions run from 0 to 5; setImage itself rejects 6.
  EXPECT_THROW(cube.setImage(CubeMap::CubePosition(6), solid(1, 1, 0, 0, 0)), std::out_of_range);
}

TEST(Irradiance, SettingAFaceTwiceKeepsTheSecondKey) {
  CubeMap cube;
  qxRES::ImageKey first = solid(2, 2, 1, 2, 3), second = solid(2, 2, 4, 5, 6);
  cube.setImage(CubeMap::NegativeY, first);
  // One reference belongs to the local key, the other to the cube.
  EXPECT_EQ(first.data()->referenceCount(), 2);
  cube.setImage(CubeMap::NegativeY, second);
  EXPECT_EQ(first.data()->referenceCount(), 1);  // released by the cube
  EXPECT_TRUE(cube.getImage(CubeMap::NegativeY) == second);
}

TEST(Irradiance, OneLitFaceLightsItsOwnSide) {
  // Face 4 looks along +z: only normals toward +z see it.
  tq::Reference<CubeMap> cube = grey_cube(4, 0);
  cube->setImage(CubeMap::PositiveZ, solid(4, 4, 255, 255, 255));
  tqImage::Irradiance e = computeIrradiance(cube);
  // A normal along +x has part of the lit face in its hemisphere, one along -z has none of it,
  // hence the strict order.
  float toward = e.evaluate({0, 0, 1})[0], side = e.evaluate({1, 0, 0})[0], away = e.evaluate({0, 0, -1})[0];
  EXPECT_GT(toward, side);
  EXPECT_GT(side, away);
  EXPECT_GT(toward, 0.5f);
}
