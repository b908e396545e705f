// The shaded material: one base colour and a point (u, v) of the unit
// square derive the diffuse and specular colours, gloss, specularity,
// roll-off, eccentricity and reflectivity; a texture brings a procedural bump
// map made from its brightness.
#pragma once

#include "kestov/color.h"
#include "kestov/linear.h"
#include "kestov/uuid.h"
#include "materials/material.h"

namespace qxMAT {

class Blinn : public Material {
 public:
  // Colour (0.5, 0.5, 0.5, 1), colour UV (0.2, 0.2), texture UV (0, 0), no
  // images, enabled; the derived fields computed.
  explicit Blinn(bool flag);

  // Each stores its input, recomputes the derived fields and notifies changed.
  void setColor(const tqUtil::Color& color);
  void setColorUV(const tqLinear::Point2& uv);
  // Stores the texture UV (bump amount, colour mix) and notifies changed.
  void setTextureUV(const tqLinear::Point2& uv);
  // Stores the texture key and id and makes the bump-map key over the
  // texture (the map itself is made when first read); notifies changed.
  void setTexture(const qxRES::ImageKey& key, const tqOS::Uuid& id);
  // Empties the texture and bump-map keys (the id stays); notifies changed.
  void clearTexture();
  // Stores the reflection key and id; does not notify.
  void setReflection(const qxRES::ImageKey& key, const tqOS::Uuid& id);
  // Empties the reflection key (the id stays); notifies changed.
  void clearReflection();

  const tqUtil::Color& getColor() const { return color_; }
  const tqLinear::Point2& getColorUV() const { return color_uv_; }
  // The secondary colour before the right-half blend.
  const tqUtil::Color& getSecondaryColor() const { return secondary_; }
  const tqUtil::Color& getDiffuseColor() const { return diffuse_; }
  const tqUtil::Color& getSpecularColor() const { return specular_; }
  double getGloss() const { return gloss_; }
  double getSpecularity() const { return specularity_; }
  double getSpecRolloff() const { return rolloff_; }
  double getEccentricity() const { return eccentricity_; }
  double getReflectivity() const { return reflectivity_; }
  double getBumpAMult() const { return texture_uv_.x; }
  double getColorMix() const { return texture_uv_.y; }
  qxRES::ImageKey getTexture() const { return texture_; }
  // Slopes of the texture's brightness: a float image of two floats a pixel.
  qxRES::ImageKey getBumpMap() const { return bump_; }
  qxRES::ImageKey getReflection() const { return reflection_; }
  bool getFlag() const { return flag_; }

  // Equal colour (float equality), colour UV, texture UV, texture id and
  // key, bump-map key, reflection key and id, and enabled flag.
  bool operator==(const Blinn& o) const;

  // Nine lines through the debug printer of code 32, when that code is enabled.
  void printDebug() const;

  // The secondary HSV of base at colour UV (u, v).
  static void computeSecondaryColor(const tqUtil::HSV& base, double u, double v, tqUtil::HSV& out);
  // Recomputes every derived field; does not notify.
  void updateColors();

 private:
  bool flag_;
  tqUtil::Color color_{0.5f, 0.5f, 0.5f, 1};
  tqUtil::Color secondary_;
  tqLinear::Point2 color_uv_{0.2, 0.2};
  tqLinear::Point2 texture_uv_{0, 0};
  qxRES::ImageKey texture_;
  tqOS::Uuid texture_id_;
  bool enabled_ = true;
  qxRES::ImageKey bump_;
  qxRES::ImageKey reflection_;
  tqOS::Uuid reflection_id_;
  tqUtil::Color diffuse_, specular_;
  double gloss_ = 0, specularity_ = 0, rolloff_ = 0, eccentricity_ = 0, reflectivity_ = 0;
};

}  // namespace qxMAT
