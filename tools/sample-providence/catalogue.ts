// Word tables for the generated catalogue: object names, materials, periods
// and remarks of a small French museum of art and history, by domain.

export interface Domain {
  name: string;
  nouns: string[];
  complements: string[];
  materials: string[];
  techniques: string[];
  periods: string[];
  dimensions: string[];
}

export const domains: Domain[] = [
  {
    name: 'Archéologie',
    nouns: ['Hache polie', 'Fibule', 'Lampe à huile', 'Amphore', 'Pointe de flèche', 'Statuette votive', 'Monnaie', 'Fragment de mosaïque', 'Bracelet', 'Urne funéraire', 'Épingle', 'Vase caréné'],
    complements: ['en silex', 'en bronze', 'en terre cuite', 'à décor incisé', 'gallo-romaine', 'mérovingienne', 'de la villa du Clos', 'des fouilles de 1962', 'à anse unique'],
    materials: ['silex', 'bronze', 'terre cuite', 'fer', 'verre', 'os'],
    techniques: ['taille', 'fonte', 'tournage', 'modelage', 'martelage'],
    periods: ['Néolithique', 'Âge du bronze', 'Âge du fer', 'Époque gallo-romaine', 'Haut Moyen Âge'],
    dimensions: ['L. 12,5 cm', 'H. 32 cm ; D. 18 cm', 'D. 2,1 cm', 'L. 7 cm ; l. 3 cm', 'H. 45 cm'],
  },
  {
    name: 'Beaux-arts',
    nouns: ["Portrait d'homme", 'Portrait de femme au chapeau', 'Paysage au moulin', 'Nature morte aux fruits', "Vierge à l'Enfant", 'Buste de jeune fille', 'Scène de port', 'Vue de la cathédrale', 'Saint Jérôme', 'Bord de rivière'],
    complements: ['', 'au crépuscule', 'en buste', 'dans un cadre doré', "d'après Chardin", 'signé en bas à droite', 'esquisse'],
    materials: ['toile', 'bois', 'marbre', 'plâtre', 'bronze'],
    techniques: ['huile sur toile', 'huile sur bois', 'taille directe', 'fonte à la cire perdue', 'plâtre patiné'],
    periods: ['XVIIe siècle', 'XVIIIe siècle', 'XIXe siècle', 'Début du XXe siècle'],
    dimensions: ['H. 65 cm ; l. 54 cm', 'H. 92 cm ; l. 73 cm', 'H. 48 cm', 'H. 120 cm ; l. 160 cm', 'H. 33 cm ; l. 41 cm'],
  },
  {
    name: 'Arts décoratifs',
    nouns: ['Assiette', 'Pendule', 'Paire de chenets', 'Coffret', 'Éventail', 'Vase balustre', 'Fauteuil cabriolet', 'Aiguière', 'Soupière', 'Miroir', 'Bougeoir', 'Tabatière'],
    complements: ['à décor floral', 'en faïence de Nevers', 'en porcelaine de Limoges', 'en bronze doré', 'en noyer sculpté', 'à décor de chinoiseries', 'aux armes de la ville', 'en étain'],
    materials: ['faïence', 'porcelaine', 'bronze doré', 'noyer', 'ivoire', 'étain', 'argent'],
    techniques: ['peint', 'moulé', 'ciselé', 'sculpté', 'marqueterie', 'émaillé'],
    periods: ['XVIIe siècle', 'XVIIIe siècle', 'Époque Louis XV', 'Époque Empire', 'XIXe siècle'],
    dimensions: ['D. 24 cm', 'H. 52 cm ; l. 30 cm', 'H. 18 cm', 'H. 95 cm ; l. 62 cm ; P. 55 cm', 'L. 28 cm'],
  },
  {
    name: 'Arts graphiques',
    nouns: ['Vue du port', 'Étude de mains', 'Plan de la ville', 'Affiche', 'Carte postale', 'Portrait du maire', 'Projet de fontaine', 'Vue de la place du marché', 'Planche botanique'],
    complements: ['', 'à la sanguine', 'aquarellé', "avant la lettre", 'en couleurs', 'sur papier vergé', 'épreuve de tirage'],
    materials: ['papier', 'papier vergé', 'carton', 'vélin'],
    techniques: ['gravure sur cuivre', 'dessin à la sanguine', 'lithographie', 'aquarelle', 'mine de plomb', 'photographie'],
    periods: ['XVIIIe siècle', 'XIXe siècle', 'Vers 1900', 'Entre-deux-guerres'],
    dimensions: ['H. 32 cm ; l. 48 cm', 'H. 21 cm ; l. 14 cm', 'H. 60 cm ; l. 80 cm', 'H. 9 cm ; l. 14 cm'],
  },
  {
    name: 'Ethnographie',
    nouns: ['Coiffe', 'Panier tressé', 'Paire de sabots', 'Quenouille', 'Moule à beurre', 'Masque', 'Baratte', 'Lanterne', 'Faucille', 'Berceau'],
    complements: ['de Bresse', 'en osier', 'en bois sculpté', 'brodée', 'de berger', 'à décor de cœurs', 'de la vallée'],
    materials: ['bois', 'osier', 'textile', 'fer forgé', 'cuir', 'paille'],
    techniques: ['sculpté', 'tressé', 'brodé', 'forgé', 'tourné'],
    periods: ['XIXe siècle', 'Vers 1900', 'Première moitié du XXe siècle'],
    dimensions: ['H. 25 cm', 'H. 40 cm ; D. 35 cm', 'L. 28 cm', 'H. 80 cm ; l. 45 cm'],
  },
];

export const acquisitionModes = ['Don', 'Achat', 'Legs', "Dépôt de l'État", 'Fouilles archéologiques', 'Ancien fonds'];

export const statuses = ['Propriété de la commune', "Dépôt de l'État", 'Propriété de la commune (don manuel)'];

export const editors = ['M. Lefèvre', 'C. Moreau', 'A. Dubois', 'S. Garnier'];

export const conditionRemarks = [
  'Empoussièrement', 'Petite égrenure au col', 'Fente au revers', 'Usure de la dorure', 'Lacune en partie basse',
  'Restauration ancienne visible', 'Traces de rouille', 'Papier jauni, rousseurs', 'Bon état général', 'Soulèvements de la couche picturale',
];

export const containers = ['Caisse C-12', 'Tiroir T-4', 'Boîte de conservation B-207', 'Étagère E-3', 'Carton d\'archives A-18', 'Casier à plans P-2'];
