// Decoding and encoding of refinement codewords.
#include "model/codeword.h"

#include <gtest/gtest.h>

namespace kestovar {
namespace {

TEST(Codeword, DecodesParameterNumberAndFactor) {
  struct Case {
    float code;
    int par;
    float mult;
  };
  // The tens and above give the parameter, and the rest gives the factor, with the code's sign.
  // For example, 31.50 is parameter 3 with factor 1.5, and 3011 is parameter 301 with factor 1.
  // Below 10 the whole value is a factor, as with 9.99, and 30.00 keeps parameter 3 with factor 0.
  const Case cases[] = {
      {11.00f, 1, 1.0f},    {-21.00f, 2, -1.0f},  {31.50f, 3, 1.5f}, {0.0f, 0, 0.0f},
      {9.99f, 0, 9.99f},    {30.00f, 3, 0.0f},    {10.00f, 1, 0.0f}, {-31.00f, 3, -1.0f},
      {3001.0f, 300, 1.0f}, {3011.0f, 301, 1.0f}, {40.50f, 4, 0.5f}, {-0.5f, 0, -0.5f},
      {20.0f, 2, 0.0f},     {121.0f, 12, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    DecodedCode d = decode_codeword(c.code);
    EXPECT_EQ(d.ParNo, c.par);
    EXPECT_NEAR(d.Mult, c.mult, 1e-4);
  }
}

TEST(Codeword, EncodingRoundTrips) {
  EXPECT_FLOAT_EQ(encode_codeword(2, -1.5f), -21.5f);
  EXPECT_FLOAT_EQ(encode_codeword(0, 0.0f), 0.0f);
  EXPECT_FLOAT_EQ(encode_codeword(3, 0.0f), 30.0f);
  // Parameters up to 300 and factors up to 9.5, including zero and negative ones, survive encoding
  // and then decoding.
  for (int par : {1, 2, 7, 10, 99, 150, 299, 300}) {
    for (float mult : {1.0f, -1.0f, 0.5f, -0.25f, 2.0f, 0.0f, 9.5f}) {
      DecodedCode d = decode_codeword(encode_codeword(par, mult));
      EXPECT_EQ(d.ParNo, par) << par << " " << mult;
      EXPECT_NEAR(d.Mult, mult, 1e-3) << par << " " << mult;
    }
  }
}

}  // namespace
}  // namespace kestovar
