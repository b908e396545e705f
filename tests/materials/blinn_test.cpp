/*
 * Checks Blinn's shading, notifications, equality, bump map and debug listing. For the shading,
 * expected() repeats the calculation in doubles: the base colour goes through to_hsv, a secondary
 * colour is worked out in HSV, the two are blended and to_rgb brings them back for expect_rgb to
 * compare with the getters. The bump map test likewise derives its slopes from the raw texture
 * bytes. The debug test hooks the shared Debug instance, so it must undo its settings before it
 * can return.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dralo/debug.h"
#include "helpers.h"
#include "materials/blinn.h"

using namespace qxMAT;
using namespace material_test;

namespace {

// Floats of the material against doubles of the formulas.
constexpr double tolerance = 2e-6;

struct Hsv {
  double h, s, v;
};
struct Rgb {
  double r, g, b;
};

// Hue is in degrees from 0 to below 360. A grey gets hue and saturation 0, and black skips the
// division by its zero maximum. For {0.8, 0.3, 0.1}, d is 0.7, giving hue 60 * 0.2 / 0.7 = 17.14,
// saturation 0.875 and value 0.8.
Hsv to_hsv(Rgb c) {
  double mx = std::max({c.r, c.g, c.b}), mn = std::min({c.r, c.g, c.b}), d = mx - mn;
  double h = 0;
  if (d > 0) {
    // With red largest the quotient lies between -1 and 1; adding 6 before the remainder turns
    // -0.5 into 5.5, so the hue cannot be negative.
    if (mx == c.r) h = std::fmod((c.g - c.b) / d + 6, 6);
    else if (mx == c.g) h = (c.b - c.r) / d + 2;
    else h = (c.r - c.g) / d + 4;
  }
  return {60 * h, mx > 0 ? d / mx : 0, mx};
}

Rgb to_rgb(Hsv c) {
  double chroma = c.v * c.s, hp = std::fmod(c.h, 360) / 60;
  double x = chroma * (1 - std::fabs(std::fmod(hp, 2) - 1)), m = c.v - chroma;
  Rgb out[6] = {{chroma, x, 0}, {x, chroma, 0}, {0, chroma, x}, {0, x, chroma}, {x, 0, chroma}, {chroma, 0, x}};
  // The integer part of hp picks the 60-degree sector; the cap at 5 keeps the index inside the
  // table.
  Rgb o = out[std::min(5, int(hp))];
  return {o.r + m, o.g + m, o.b + m};
}

// Hue is blended as a plain number, without wrapping at 360. That suffices here because expected()
// mixes two colours of equal hue.
Hsv mix(Hsv a, Hsv b, double f) { return {(1 - f) * a.h + f * b.h, (1 - f) * a.s + f * b.s, (1 - f) * a.v + f * b.v}; }

struct Expected {
  Rgb secondary, diffuse, specular;
  double gloss, specularity, rolloff, eccentricity, reflectivity;
};

// The shading of base colour c at colour UV (u, v), written out half by half.
Expected expected(Rgb c, double u, double v) {
  Hsv p = to_hsv(c);
  double m = p.v + (1 - p.v) / 2, value;
  // The halves meet at u = 0.5, where both give (1 - v) * m + v. For the new material (value 0.5,
  // u = v = 0.2), m is 0.75 and t is 0.4, so value is 0.8 * 0.6 + 0.2 * 0.7 = 0.62.
  if (u <= 0.5) {
    double t = 2 * u;
    value = (1 - v) * ((1 - t) * p.v + t * m) + v * ((1 - t) * p.v + t);
  } else {
    double t = 2 * u - 1;
    value = (1 - v) * ((1 - t) * m + t * 0.75 * p.v) + v * ((1 - t) + t * 0.25 * p.v);
  }
  Hsv s{p.h, (1 - v) * p.s + v * p.s * std::fabs(2 * u - 1), value};
  Expected e;
  e.secondary = to_rgb(s);
  // Up to u = 0.5 diffuse is the base colour and specular the secondary one; beyond it they cross
  // over, meeting at u = 0.75 and fully exchanged at u = 1.
  double f = u > 0.5 ? 2 * u - 1 : 0;
  e.diffuse = to_rgb(mix(p, s, f));
  e.specular = to_rgb(mix(s, p, f));
  e.gloss = v, e.specularity = u, e.rolloff = 0.7 * (1 - u), e.eccentricity = 0.75 - 0.5 * u;
  e.reflectivity = 0.68 * v;
  return e;
}

// Alpha is not compared.
void expect_rgb(const tqUtil::Color& got, Rgb want, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_NEAR(got.r, want.r, tolerance);
  EXPECT_NEAR(got.g, want.g, tolerance);
  EXPECT_NEAR(got.b, want.b, tolerance);
}

}  // namespace

TEST(Blinn, ShadingFromColourAndColourUV) {
  struct Case {
    const char* name;
    Rgb color;
    double u, v;
  };
  // Black shows that the secondary colour need not follow the base to zero: at (0.6, 0.5) m is 0.5
  // and t is 0.2, which gives a grey of 0.5 * 0.4 + 0.5 * 0.8 = 0.6.
  const Case cases[] = {
      {"new material", {0.5, 0.5, 0.5}, 0.2, 0.2},
      {"corner (1, 1)", {0.8, 0.3, 0.1}, 1, 1},
      {"middle of the top edge", {0.2, 0.6, 0.4}, 0.5, 1},
      {"right half", {0.1, 0.4, 0.9}, 0.75, 0.3},
      {"left half", {0.9, 0.9, 0.2}, 0.1, 0.9},
      {"black", {0, 0, 0}, 0.6, 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Blinn b(false);
    // The first case skips the setters, so it tests the values a Blinn is constructed with.
    if (c.u != 0.2 || c.v != 0.2 || c.color.r != 0.5) {
      b.setColor({float(c.color.r), float(c.color.g), float(c.color.b), 1});
      b.setColorUV({c.u, c.v});
    }
    Expected e = expected(c.color, c.u, c.v);
    expect_rgb(b.getSecondaryColor(), e.secondary, "secondary");
    expect_rgb(b.getDiffuseColor(), e.diffuse, "diffuse");
    expect_rgb(b.getSpecularColor(), e.specular, "specular");
    EXPECT_NEAR(b.getGloss(), e.gloss, 1e-12);
    EXPECT_NEAR(b.getSpecularity(), e.specularity, 1e-12);
    EXPECT_NEAR(b.getSpecRolloff(), e.rolloff, 1e-12);
    EXPECT_NEAR(b.getEccentricity(), e.eccentricity, 1e-12);
    EXPECT_NEAR(b.getReflectivity(), e.reflectivity, 1e-12);
  }
}

TEST(Blinn, CornersOfTheLookSquare) {
  Blinn fresh(false);
  // The same rolloff as 0.7 * (1 - u), written as a blend of its values at u = 0 and u = 0.5: with
  // u = 0.2 the weights are 0.6 and 0.4, giving 0.56.
  EXPECT_NEAR(fresh.getSpecRolloff(), 0.7 * 0.6 + 0.35 * 0.4, 1e-12);
  EXPECT_NEAR(fresh.getEccentricity(), 0.75 * 0.6 + 0.5 * 0.4, 1e-12);
  // At (1, 1) diffuse and specular have changed places.
  Blinn b(false);
  b.setColor({0.8f, 0.3f, 0.1f, 1});
  b.setColorUV({1, 1});
  expect_rgb(b.getDiffuseColor(), {b.getSecondaryColor().r, b.getSecondaryColor().g, b.getSecondaryColor().b}, "diffuse");
  expect_rgb(b.getSpecularColor(), {0.8, 0.3, 0.1}, "specular");
  // At (0.5, 1) the specular colour is white.
  b.setColorUV({0.5, 1});
  expect_rgb(b.getSpecularColor(), {1, 1, 1}, "white");
}

TEST(Blinn, NotificationsAndEquality) {
  tq::Reference<Blinn> a(new Blinn(false)), b(new Blinn(true));
  int changed = 0;
  a->changedSignal().connect([&](const tq::ReferenceCount&) { ++changed; });
  qxRES::ImageKey image = solid(2, 2, 10, 20, 30);
  // Setting a reflection is expected to send no signal, while clearing it sends one.
  a->setReflection(image, tqOS::Uuid{});
  EXPECT_EQ(changed, 0);
  a->clearReflection();
  EXPECT_EQ(changed, 1);
  a->setTextureUV({0.3, 0.7});
  EXPECT_EQ(changed, 2);
  EXPECT_DOUBLE_EQ(a->getBumpAMult(), 0.3);
  EXPECT_DOUBLE_EQ(a->getColorMix(), 0.7);
  b->setTextureUV({0.3, 0.7});
  EXPECT_TRUE(*a == *b);
  // The cast selects the comparison of Material, which tells the two objects apart although
  // Blinn's own == has just found them equal.
  EXPECT_FALSE(static_cast<const Material&>(*a) == *b);
  // The rgb is that of a new material, so the alpha has to make the difference.
  b->setColor({0.5f, 0.5f, 0.5f, 0.9f});
  EXPECT_FALSE(*a == *b);
}

TEST(Blinn, BumpMapIsTheSlopeOfTheTextureBrightness) {
  const int w = 3, h = 2;
  const uint8_t bytes[h][w][3] = {{{0, 0, 0}, {255, 255, 255}, {90, 30, 0}}, {{10, 200, 40}, {0, 0, 255}, {60, 60, 60}}};
  auto* texture = new Byte4Image(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) texture->at(x, y) = {{bytes[y][x][0], bytes[y][x][1], bytes[y][x][2], 255}};
  Blinn b(false);
  b.setTexture(key_of(texture), tqOS::Uuid{});
  ASSERT_FALSE(b.getBumpMap().empty());
  auto image = b.getBumpMap().access().getImage();
  // slopes refers into the image, so image must stay in scope while it is read.
  const auto& slopes = tqImage::imageCast<tqImage::FloatPixel2<float>>(*image, "test");
  ASSERT_EQ(slopes.xSize(), w);
  ASSERT_EQ(slopes.ySize(), h);
  EXPECT_DOUBLE_EQ(slopes.xTexelSize(), 1.0 / w);
  auto height = [&](int x, int y) {
    // Neighbours wrap round the edges. The size is added first because % keeps the sign in C++: x
    // = -1 becomes 2 for w = 3.
    x = (x + w) % w, y = (y + h) % h;
    return (bytes[y][x][0] + bytes[y][x][1] + bytes[y][x][2]) / 765.0;
  };
  int sloped = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      // A flat spot is 0.5 and a rise toward larger x lowers the result. At (0, 0) the neighbours
      // are 1 and, wrapped, 120 / 765 = 0.157, so sx is 0.078. With two rows the upper and lower
      // neighbour coincide, so sy is 0.5 throughout.
      double sx = 0.5 - 0.5 * (height(x + 1, y) - height(x - 1, y));
      double sy = 0.5 - 0.5 * (height(x, y + 1) - height(x, y - 1));
      EXPECT_NEAR(slopes.at(x, y).c[0], sx, 1e-6);
      EXPECT_NEAR(slopes.at(x, y).c[1], sy, 1e-6);
      // Counts texels that differ clearly from flat, so that a texture without slopes could not
      // pass unnoticed.
      sloped += std::fabs(sx - 0.5) > 0.01;
    }
  EXPECT_GT(sloped, 0);
  EXPECT_EQ(qxRES::ExternalResource::registeredBytes(), 0u);  // released after the generation

  // In a 1 x 1 texture each neighbour is the texel itself, so the slope is exactly 0.5 and can be
  // compared without a tolerance.
  Blinn one(false);
  one.setTexture(solid(1, 1, 200, 10, 70), tqOS::Uuid{});
  auto single = one.getBumpMap().access().getImage();
  const auto& p = tqImage::imageCast<tqImage::FloatPixel2<float>>(*single, "test").at(0, 0);
  EXPECT_EQ(p.c[0], 0.5f);
  EXPECT_EQ(p.c[1], 0.5f);
  one.clearTexture();
  EXPECT_TRUE(one.getBumpMap().empty());
}

TEST(Blinn, BumpMapOfAFloatTextureIsRefused) {
  Blinn b(false);
  // Setting the float texture does not throw; the error is expected once the bump map is fetched.
  b.setTexture(key_of(new tqImage::TypedImage<tqImage::FloatPixel3<float>>(2, 2)), tqOS::Uuid{});
  EXPECT_THROW(b.getBumpMap().access().getImage(), tqImage::ImageError);
  EXPECT_EQ(qxRES::ExternalResource::registeredBytes(), 0u);
}

TEST(Blinn, DebugListing) {
  std::vector<std::string> lines;
  auto& debug = qxSupport::Debug::getInstance();
  // The sink holds a reference to the local lines, and Debug outlives this test.
  debug.setSink([&](const std::string& function, int code, const std::string& line) {
    EXPECT_EQ(function, "printDebug");
    EXPECT_EQ(code, 32);
    lines.push_back(line);
  });
  Blinn b(false);
  b.setName(std::string("oak"));
  b.printDebug();
  EXPECT_TRUE(lines.empty());
  debug.enable(32);
  b.printDebug();
  // Both settings are undone before the ASSERT below, which returns on failure and would otherwise
  // leave Debug with a sink that refers to a dead vector.
  debug.enable(32, false);
  debug.setSink(nullptr);
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], "material name = oak");
  EXPECT_EQ(lines[1], "color uv = 0.200000 0.200000");
  EXPECT_EQ(lines[2], "diffuse rgb = 0.500000 0.500000 0.500000");
  EXPECT_EQ(lines[3], "gloss = 0.200000");
  EXPECT_EQ(lines[8], "texture uv = 0.000000 0.000000");
}
