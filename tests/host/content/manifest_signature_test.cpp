/*
 * Checks Ed25519 manifest signing from key file to verification. A key pair is written to disk,
 * the private half is loaded into a ManifestSigner, and its signatures are checked against the
 * public half in hex. The failure cases compare error texts, since these tell the reader which key
 * or file was at fault.
 */
#include "src/content/manifest_signature.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

TEST(ManifestSignature, AWrittenKeyPairSignsWhatItsPublicKeyVerifiesAndNothingElse) {
  testing::TempDir dir;
  auto publicHex = writeSigningKeyPair(dir / "release.key");
  ASSERT_TRUE(publicHex.ok()) << publicHex.error();
  struct stat info {};
  ASSERT_EQ(::stat((dir / "release.key").c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner,
  // nothing for group or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_NE(testing::readFile(dir / "release.key.pub").find("BEGIN PUBLIC KEY"), std::string::npos);
  // An existing key is never replaced.
  const std::string kept = testing::readFile(dir / "release.key");
  auto again = writeSigningKeyPair(dir / "release.key");
  EXPECT_FALSE(again.ok());
  EXPECT_NE(again.error().find("release.key"), std::string::npos) << again.error();
  EXPECT_EQ(testing::readFile(dir / "release.key"), kept);

  auto signer = ManifestSigner::load(dir / "release.key");
  ASSERT_TRUE(signer.ok()) << signer.error();
  // An empty manifest (a class with no files) is signed like any other.
  for (const std::string& manifest : {std::string(), std::string("a.brik|0123|4|0\n")}) {
    auto signature = signer->sign(manifest);
    ASSERT_TRUE(signature.ok()) << signature.error();
    EXPECT_EQ(signature->size(), 64u);
    EXPECT_TRUE(verifySignature(manifest, signature.value(), publicHex.value()).ok());
    // One added space is enough to make the signature fail, so the text must be verified byte for
    // byte as it was signed.
    EXPECT_FALSE(verifySignature(manifest + " ", signature.value(), publicHex.value()).ok());
  }
  // A second, well-formed key makes the failure come from the signature check and not from reading
  // the key.
  auto other = makeSigningKeyPair();
  ASSERT_TRUE(other.ok());
  auto signature = signer->sign("m").value();
  EXPECT_EQ(verifySignature("m", signature, other->publicHex).error(),
            "signature does not verify against settings.manifestPublicKey");
}

TEST(ManifestSignature, KeysThatAreNoKeysAreRefusedNamingWhere) {
  testing::TempDir dir;
  auto pair = makeSigningKeyPair();
  ASSERT_TRUE(pair.ok());
  // Too short, the right length but with a letter that is no hex digit, and a real key with one
  // byte too many.
  for (const std::string& key :
       {std::string("abc"), std::string(64, 'g'), pair->publicHex + "00"}) {
    SCOPED_TRACE(key);
    EXPECT_NE(verifySignature("m", std::string(64, '\0'), key)
                  .error()
                  .find("settings.manifestPublicKey is not an Ed25519 public key"),
              std::string::npos);
  }
  // Signing needs an Ed25519 private key: the public one, another kind or no file fail naming it.
  testing::writeFile(dir / "public.pem", pair->publicPem);
  const testing::TlsFiles tls = testing::makeSelfSignedCertificate(dir.path());  // a P-256 key
  const struct {
    fs::path file;
    const char* reason;
  } cases[] = {{dir / "public.pem", "no PEM private key"},
               {tls.privateKey, "not an Ed25519 private key"},
               {dir / "absent.pem", "cannot be read"}};
  for (const auto& c : cases) {
    auto loaded = ManifestSigner::load(c.file);
    ASSERT_FALSE(loaded.ok());
    // Only the start is compared, so the message may go on with further detail after the reason.
    EXPECT_TRUE(loaded.error().starts_with(c.file.string() + ": " + c.reason)) << loaded.error();
  }
}

}  // namespace
}  // namespace morvane
