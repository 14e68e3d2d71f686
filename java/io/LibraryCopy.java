package io;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.SeekableByteChannel;
import java.nio.file.FileAlreadyExistsException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.util.Arrays;
import java.util.EnumSet;
import java.util.Set;

/**
 * The jar's library at a path of the form {@code <folder>/<sha-256>/<file>}, safe in a
 * folder that other users can write to and with other virtual machines doing the same at
 * the same moment.
 *
 * <p>Only the user can write in the two folders of a copy, and a copy is written whole
 * under another name and renamed into place, so a crash halfway leaves no copy cut short
 * under the name. A file there of the library's size is therefore taken as the library the
 * folder is named for, without reading it.
 */
final class LibraryCopy {
    private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FOLDER =
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rwx------"));
    private static final FileAttribute<Set<PosixFilePermission>> OWNER_ONLY_FILE =
        PosixFilePermissions.asFileAttribute(PosixFilePermissions.fromString("rw-------"));

    private LibraryCopy() {}

    /**
     * Whether {@code copy} is there: both its folders can be trusted and it is a file, not a
     * link, of {@code size} bytes. Throws when a folder exists that cannot be trusted.
     */
    static boolean isInPlace(Path copy, long size) throws IOException {
        Path hashFolder = copy.getParent();
        if (!isOwnFolder(hashFolder.getParent()) || !isOwnFolder(hashFolder))
            return false;
        try {
            BasicFileAttributes attributes =
                Files.readAttributes(copy, BasicFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
            return attributes.isRegularFile() && attributes.size() == size;
        } catch (NoSuchFileException e) {
            return false;
        }
    }

    /**
     * Leaves {@code copy} holding exactly {@code library}, making its folders owner-only
     * where they are missing; whatever was at its name is replaced. Throws when the folders
     * cannot be trusted or written.
     */
    static void write(Path copy, byte[] library) throws IOException {
        Path hashFolder = copy.getParent();
        Path folder = hashFolder.getParent();
        Files.createDirectories(folder.getParent(), OWNER_ONLY_FOLDER);
        makeOwnFolder(folder);
        makeOwnFolder(hashFolder);
        // A new file renamed over the old name, never a write into an existing file: a
        // virtual machine that has the old file loaded keeps it intact, and a reader of
        // the name sees a whole file or none. The name is this virtual machine's own:
        // Files.createTempFile would first seed a SecureRandom, which costs more than all
        // the rest as a virtual machine starts.
        Path temporary = copy.resolveSibling(copy.getFileName() + "." + ProcessHandle.current().pid() + "."
                                             + System.nanoTime() + ".part");
        try {
            try (SeekableByteChannel out = Files.newByteChannel(
                     temporary, EnumSet.of(StandardOpenOption.CREATE_NEW, StandardOpenOption.WRITE), OWNER_ONLY_FILE)) {
                ByteBuffer bytes = ByteBuffer.wrap(library);
                while (bytes.hasRemaining())
                    out.write(bytes);
            }
            Files.move(temporary, copy, StandardCopyOption.ATOMIC_MOVE);
        } finally {
            Files.deleteIfExists(temporary);
        }
        if (!Files.isRegularFile(copy, LinkOption.NOFOLLOW_LINKS) || !Arrays.equals(Files.readAllBytes(copy), library))
            throw new IOException(copy + " changed while it was written");
    }

    /** Makes {@code folder} owner-only, or accepts it as it is when it exists and can be trusted. */
    private static void makeOwnFolder(Path folder) throws IOException {
        try {
            Files.createDirectory(folder, OWNER_ONLY_FOLDER);
        } catch (FileAlreadyExistsException e) {
            // Another virtual machine may have made it a moment ago; it is checked below.
        }
        if (!isOwnFolder(folder))
            throw new NoSuchFileException(folder.toString(), null, "went away as it was made");
    }

    /**
     * Whether {@code folder} exists; throws unless it is a folder, not a link, of the current
     * user, that no one else can write to. Anyone who could write there could swap the
     * library between its check and its loading.
     */
    private static boolean isOwnFolder(Path folder) throws IOException {
        PosixFileAttributes attributes;
        try {
            attributes = Files.readAttributes(folder, PosixFileAttributes.class, LinkOption.NOFOLLOW_LINKS);
        } catch (NoSuchFileException e) {
            return false;
        }
        UserPrincipal user = folder.getFileSystem().getUserPrincipalLookupService()
            .lookupPrincipalByName(System.getProperty("user.name"));
        if (!attributes.isDirectory())
            throw new IOException(folder + " is not a folder");
        if (!attributes.owner().equals(user))
            throw new IOException(folder + " belongs to " + attributes.owner().getName());
        Set<PosixFilePermission> permissions = attributes.permissions();
        if (permissions.contains(PosixFilePermission.GROUP_WRITE)
            || permissions.contains(PosixFilePermission.OTHERS_WRITE))
            throw new IOException(folder + " can be written by other users");
        return true;
    }
}
