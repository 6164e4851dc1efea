// The storage server's upload: one picture with its descriptor per request. The picture streamed to a
// temporary file while it arrived; it is checked against the descriptor, renamed into the order's folder
// and committed before the answer names its image id, so an acknowledged picture survives a crash.

#include "LabServer.h"
#include "LabShapes.h"
#include "LabText.h"
#include "LabXml.h"

#include <pugixml.hpp>

#include <cstdio>

namespace fs = std::filesystem;

namespace labd {

// Validates one upload by checking its descriptor XML against the form fields, the URL's tan and
// the received bytes, and then stores the picture as the order's row for that LFDNR inside a
// single database transaction. SafeExtension supplies the suffix of the stored file.
// RemoveUnreferencedPictures runs only after the commit and deletes the files of replaced rows
// that no remaining row names. A repeat of the same TAN, LFDNR and MD5 returns the earlier image
// id and touches no files. Every refusal returns before the commit.
std::string SafeExtension(const std::string &name)
{
    auto dot = name.find_last_of('.');
    // Names without a dot, or whose suffix including the dot is longer than 9 characters, get
    // ".bin". For example, "a.jpeg" has its dot at 1, and 6 - 1 = 5 fits.
    if (dot == std::string::npos || name.size() - dot > 9)
        return ".bin";
    std::string ext = ToLower(name.substr(dot));
    // The loop starts at 1 to skip the dot. A name like "x.tar.gz" yields ".gz", while "img.j-g"
    // yields ".bin".
    for (size_t i = 1; i < ext.size(); ++i)
        if (!isalnum(static_cast<unsigned char>(ext[i])))
            return ".bin";
    // A bare trailing dot, as in "photo.", leaves ext as "." and falls back to ".bin".
    return ext.size() > 1 ? ext : ".bin";
}

void LabServer::RemoveUnreferencedPictures(const std::vector<std::string> &paths)
{
    // A clone shares the stored picture of its source; the file goes only with its last row.
    for (const auto &path : paths) {
        // Empty paths are skipped, and so is any path that a files row still names, such as one
        // shared by a clone.
        if (path.empty() || !m_db->Query("SELECT 1 FROM files WHERE stored_path = ? LIMIT 1", {path}).empty())
            continue;
        std::error_code ec;
        // Uses the error_code overload, so a failed removal is silently ignored instead of thrown.
        fs::remove(path, ec);
    }
}

void LabServer::HandleUpload(const httplib::Request &, Exchange &ex)
{
    // The older protocol's storage form: no descriptor, no vendor id.
    if (ex.parts.size() == 2) {
        HandleLegacyUpload(ex);
        return;
    }
    if (!ExpectParts(ex, {{"imgcount", false}, {"XML", true}, {"VENDORID", false}, {"uploadfile_0", true}}))
        return;
    // The parts are indexed in the order given to ExpectParts: imgcount, XML, VENDORID,
    // uploadfile_0.
    const ReceivedPart &picture = ex.parts[3];
    int64_t imgcount = 0;
    if (ex.parts[1].header.fileName != "XML") {
        Refuse(ex, 101, "file part \"XML\" must announce the file name \"XML\"");
        return;
    }
    if (!ParseInt64(ex.parts[0].value, imgcount) || imgcount < 0) {
        Refuse(ex, 102, "imgcount is not a number");
        return;
    }
    if (!DecodeXmlPart(ex, ex.parts[1]))
        return;
    pugi::xml_document doc;
    auto parsed = doc.load_buffer(ex.xml.data(), ex.xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed || std::string(doc.document_element().name()) != "DATA") {
        Refuse(ex, 102,
               std::string("broken descriptor XML: ") + (parsed ? "root is not DATA" : parsed.description()));
        return;
    }
    pugi::xml_node data = doc.document_element();
    static const auto shape = ParseShape("VENDORID ORDER(TAN) FILE(LFDNR MD5 NAME ORIGNAME SIZE WIDTH HEIGHT "
                                         "MIMETYPE FOLDER TRANSMISSIONQUALITY "
                                         "CUSTOMERIMAGES) PRODUCT(ID COUNT PART NAME FULFILLER SINGLEPRICE) "
                                         "CROPPING(TYPE COORDS(LEFT TOP RIGHT BOTTOM)) "
                                         "CLIENT");
    std::string shapeError = CheckShape(data, shape, "/DATA");
    if (!shapeError.empty()) {
        Refuse(ex, 102, "descriptor shape: " + shapeError);
        return;
    }
    ex.tan = Leaf(data, "ORDER/TAN");
    // The CLIENT/VENDORID check applies only when the settings name a vendor id.
    if (!m_settings.vendorId.empty() && Leaf(data, "CLIENT/VENDORID") != m_settings.vendorId) {
        Refuse(ex, 108, "unknown vendor id \"" + Leaf(data, "CLIENT/VENDORID") + "\"");
        return;
    }
    // The form's VENDORID is compared with the descriptor's top-level VENDORID, not with
    // CLIENT/VENDORID.
    if (ex.parts[2].value != Leaf(data, "VENDORID")) {
        Refuse(ex, 102, "field VENDORID differs from the descriptor's VENDORID");
        return;
    }
    if (QueryParam(ex.query, "tan") != ex.tan) {
        Refuse(ex, 102, "the URL's tan differs from the descriptor's TAN");
        return;
    }
    const std::string md5 = Leaf(data, "FILE/MD5");
    if (md5 != picture.md5) {
        Refuse(ex, 105,
               "MD5 of the received bytes (" + picture.md5 + ") differs from the descriptor's (" + md5 + ")");
        return;
    }
    int64_t size = -1, lfdnr = -1;
    // A SIZE that fails to parse is refused the same way as a mismatch, since size keeps -1.
    if (!ParseInt64(Leaf(data, "FILE/SIZE"), size) || size != picture.size) {
        Refuse(ex, 105,
               "received " + std::to_string(picture.size) + " bytes, the descriptor's SIZE says " +
                   Leaf(data, "FILE/SIZE"));
        return;
    }
    if (std::string(data.first_element_by_path("FILE/SIZE").attribute("UNITS").value()) != "Bytes") {
        Refuse(ex, 102, "SIZE must carry UNITS=\"Bytes\"");
        return;
    }
    if (!ParseInt64(Leaf(data, "FILE/LFDNR"), lfdnr) || lfdnr < 0) {
        Refuse(ex, 102, "LFDNR is not a number");
        return;
    }
    const std::string mime = Leaf(data, "FILE/MIMETYPE");
    if (mime != "image/jpeg" && mime != "xml/xml" && mime != "xml/layout") {
        Refuse(ex, 102, "MIMETYPE \"" + mime + "\" is none of image/jpeg, xml/xml, xml/layout");
        return;
    }

    // The order lookup, the state check and the row replacement share one transaction. Every
    // return from here until Commit leaves it uncommitted.
    LabDb::Transaction tx(*m_db);
    auto rows = m_db->Query("SELECT orderid, state, updated FROM orders WHERE tan = ?", {ex.tan});
    if (rows.empty()) {
        Refuse(ex, 103, "unknown order (TAN \"" + ex.tan + "\")");
        return;
    }
    const std::string state = rows[0].at("state");
    if (!TakesOrderData(state, rows[0].at("updated"))) {
        // "issued" gets its own message; any other refused state is named as it stands.
        Refuse(ex, 104, state == "issued" ? "order was never opened" : "order is " + state);
        return;
    }
    std::string imageId;
    std::vector<std::string> superseded; // pictures this upload replaces
    auto existing = m_db->Query(
        "SELECT image_id FROM files WHERE tan = ? AND lfdnr = ? AND md5 = ? AND cloned_from IS NULL",
        {ex.tan, lfdnr, md5});
    // Because the query requires cloned_from IS NULL, a clone's row never counts as the earlier
    // upload of this picture.
    if (!existing.empty()) {
        imageId = existing[0].at("image_id"); // the same picture again, after a lost answer
    } else {
        imageId = NewImageId();
        const fs::path dir = m_settings.dataDir / "pictures" / rows[0].at("orderid");
        fs::create_directories(dir);
        // For example, LFDNR 3 with NAME "a.JPG" becomes "3-<imageId>.jpg", so a new upload for
        // the same LFDNR never overwrites the old file.
        const fs::path target =
            dir / (std::to_string(lfdnr) + "-" + imageId + SafeExtension(Leaf(data, "FILE/NAME")));
        // The temporary file is moved with rename instead of being copied. Failure throws, before
        // any row is written.
        if (std::rename(picture.file.c_str(), target.c_str()) != 0)
            throw std::runtime_error("cannot store the picture as " + target.string());
        // Clears the part's path because the bytes now live only at target.
        ex.parts[3].file.clear();
        // The directory is synced so that the rename is durable before the commit acknowledges the
        // image id.
        SyncDirectory(dir);
        // Crop coordinates are stored only when TYPE is "1"; otherwise each one is "0".
        const bool cropped = Leaf(data, "CROPPING/TYPE") == "1";
        // The old paths are collected before the DELETE so their files can be removed once the new
        // row is committed.
        for (const auto &row :
             m_db->Query("SELECT stored_path FROM files WHERE tan = ? AND lfdnr = ?", {ex.tan, lfdnr}))
            superseded.push_back(row.at("stored_path"));
        m_db->Exec("DELETE FROM files WHERE tan = ? AND lfdnr = ?", {ex.tan, lfdnr});
        m_db->Exec(
            "INSERT INTO files(tan, lfdnr, image_id, name, origname, size, md5, mimetype, folder, "
            "product_id, copies, "
            "product_name, single_price, currency, fulfiller, crop_type, crop_left, crop_top, crop_right, "
            "crop_bottom, "
            "quality, customer_images, stored_path, created) "
            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
            {ex.tan,
             lfdnr,
             imageId,
             Leaf(data, "FILE/NAME"),
             Leaf(data, "FILE/ORIGNAME"),
             size,
             md5,
             mime,
             Leaf(data, "FILE/FOLDER"),
             Leaf(data, "PRODUCT/ID"),
             Leaf(data, "PRODUCT/COUNT"),
             Leaf(data, "PRODUCT/NAME"),
             Leaf(data, "PRODUCT/SINGLEPRICE"),
             std::string(data.first_element_by_path("PRODUCT/SINGLEPRICE").attribute("CURRENCY").value()),
             Leaf(data, "PRODUCT/FULFILLER"),
             Leaf(data, "CROPPING/TYPE"),
             cropped ? Leaf(data, "CROPPING/COORDS/LEFT") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/TOP") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/RIGHT") : "0",
             cropped ? Leaf(data, "CROPPING/COORDS/BOTTOM") : "0",
             Leaf(data, "FILE/TRANSMISSIONQUALITY"),
             Leaf(data, "FILE/CUSTOMERIMAGES"),
             target.string(),
             NowIso()});
        // The first upload moves an opened or failed order to uploading, and other states stay as
        // they are.
        if (state == "opened" || state == "failed")
            m_db->Exec("UPDATE orders SET state = 'uploading', updated = ? WHERE tan = ?",
                       {NowIso(), ex.tan});
    }
    tx.Commit();
    // Files are deleted only after the commit. A crash before this point can leave stray files,
    // but never leaves a row that points to a removed picture.
    RemoveUnreferencedPictures(superseded);
    ex.answer = StatusDocument(0, {},
                               "<LisStorageInfo><LisID>" + XmlEscape(m_settings.lisId) + "</LisID><ImageID>" +
                                   imageId + "</ImageID></LisStorageInfo>\r\n");
}

} // namespace labd
